// Previews asked for before they are shown: the first frames of a folder before its culling layout opens,
// and the neighbours of the current photo once the cursor has settled. Decoded ahead, a preview is on
// screen in the frame its photo becomes current.
import { noteDecoded } from "./decoded";
import { prepareFitted } from "./fitted";
import type { Photo } from "../sources/types";

/**
 * Loads and decodes one image; resolves when done, whether or not it could be decoded. A display preview
 * (`fitted`, the default) is also resampled to the viewer's size where the viewer fits photos from
 * resampled copies (see fitted.ts); a thumbnail is shown as it is.
 */
export function loadImage(url: string, { fitted = true }: { fitted?: boolean } = {}): Promise<void> {
  const img = new Image();
  img.decoding = "async";
  img.src = url;
  return img.decode().then(
    () => {
      noteDecoded(url, img.naturalWidth, img.naturalHeight);
      return fitted ? prepareFitted(url, img) : undefined;
    },
    () => {},
  );
}

export interface WarmOptions {
  /** Thumbnails of the first photos to wait for. */
  thumbnails?: number;
  /** Longest wait. */
  timeoutMs?: number;
}

/**
 * Waits until the first photo's display preview and the thumbnails of the first 24 photos are loaded and
 * decoded, or 6,000 ms at most; at once for an empty list. The display previews of the photos after the
 * first are asked for once the first frame is on screen (the view model's `firstFrameShown`).
 */
export async function warmFirstFrames(photos: readonly Photo[], { thumbnails = 24, timeoutMs = 6000 }: WarmOptions = {}) {
  if (photos.length === 0) return;
  // Decoded is enough: the first frame shows the display preview from its element, and the viewer makes the
  // fitted copy after it. Thumbnails need no fitted copy, and one would push display previews out of the
  // store of them.
  const loads = [photos[0]!.displayUrl, ...photos.slice(0, thumbnails).map((photo) => photo.thumbUrl)].map((url) =>
    loadImage(url, { fitted: false }),
  );
  let timer: ReturnType<typeof setTimeout> | undefined;
  await Promise.race([
    Promise.all(loads),
    new Promise<void>((resolve) => (timer = setTimeout(resolve, timeoutMs))),
  ]);
  clearTimeout(timer);
}

/** The display previews to ask for around the cursor: +1, -1 and +2, those that exist and can be read. */
export function neighbourUrls(photos: readonly Photo[], cursor: number): string[] {
  return [cursor + 1, cursor - 1, cursor + 2].flatMap((i) => {
    const photo = photos[i];
    return photo && !photo.error ? [photo.displayUrl] : [];
  });
}

export const NEIGHBOUR_DELAY_MS = 60;

/**
 * Asks for the neighbours' display previews once the cursor has rested for 60 ms: every call restarts the
 * wait, so stepping quickly asks only for where it stops (the native prefetch works ahead meanwhile).
 */
export function createNeighbourPreloader(load: (url: string) => unknown = loadImage, delayMs = NEIGHBOUR_DELAY_MS) {
  let timer: ReturnType<typeof setTimeout> | undefined;
  return {
    schedule(photos: readonly Photo[], cursor: number): void {
      clearTimeout(timer);
      if (photos.length === 0) return;
      timer = setTimeout(() => neighbourUrls(photos, cursor).forEach((url) => void load(url)), delayMs);
    },
    cancel(): void {
      clearTimeout(timer);
    },
  };
}
