// Display previews resampled ahead to the size the viewer fits them to. A page drawn on the CPU without
// compositing scales a picture down again in every frame that shows it; resampled while the cursor rests,
// the photo of the next step is only copied pixel for pixel. Nothing is resampled until the viewer sets the
// area it fits photos to, which it does only where the page is drawn on the CPU.
import { newestMap } from "./newest";
import { afterPaint } from "../frame/paint";

/** Where the viewer fits photos: the stage's inner size in CSS pixels, and device pixels per CSS pixel. */
interface Area {
  width: number;
  height: number;
  scale: number;
}

let area: Area | null = null;
// Each bitmap at the device size it was made for; one that goes is closed.
const bitmaps = newestMap<string, ImageBitmap>(8, (bitmap) => bitmap.close?.());

export function setFitArea(width: number, height: number, scale: number) {
  if (width <= 0 || height <= 0) return;
  if (area && area.width === width && area.height === height && area.scale === scale) return;
  area = { width, height, scale };
  bitmaps.clear();
}

/** The device size of a picture of `aspect` fitted to the area, as the stage lays it out. */
export function fittedSize(aspect: number): { width: number; height: number } | null {
  if (!area || !(aspect > 0)) return null;
  const width = Math.min(area.width, area.height * aspect);
  return { width: Math.round(width * area.scale), height: Math.round((width / aspect) * area.scale) };
}

/** The bitmap made for `url` at this device size, if one is ready. */
export function fittedBitmap(url: string, width: number, height: number): ImageBitmap | undefined {
  const bitmap = bitmaps.get(url);
  return bitmap && bitmap.width === width && bitmap.height === height ? bitmap : undefined;
}

// The resamplings under way, by size and address: a second caller waits for the same one.
const pending = new Map<string, Promise<void>>();

/**
 * Resamples a decoded preview to its fitted size, once; later calls for the same address do nothing. The
 * resampling holds the page's thread for a while, so it starts once the frame under way has been painted:
 * the frame that first shows a photo (from its image element) never waits for it. Before the viewer has set
 * a fit area it resolves at once.
 */
export async function prepareFitted(url: string, img: HTMLImageElement): Promise<void> {
  if (!area || typeof createImageBitmap !== "function" || img.naturalWidth <= 0 || img.naturalHeight <= 0) return;
  await new Promise<void>((resolve) => afterPaint(resolve));
  const size = fittedSize(img.naturalWidth / img.naturalHeight);
  if (!size || fittedBitmap(url, size.width, size.height)) return;
  const key = `${size.width}x${size.height} ${url}`;
  let resampling = pending.get(key);
  if (!resampling) {
    resampling = createImageBitmap(img, { resizeWidth: size.width, resizeHeight: size.height, resizeQuality: "high" })
      .then(
        (bitmap) => void bitmaps.set(url, bitmap),
        () => {}, // left to the image element
      )
      .finally(() => pending.delete(key));
    pending.set(key, resampling);
  }
  return resampling;
}
