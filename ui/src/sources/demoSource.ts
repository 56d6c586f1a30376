// The browser preview's source: a made-up shoot over the sample photos shipped with the page, a suggestion
// pass and a sending with fixed timings. The same seeds give the same shoot and the same suggestions on
// every run, so a visitor always sees the same story.
import type { OpenedFolder, Photo, PhotoSource, ProgressHandler, SendOutcome, SuggestionResult } from "./types";

/**
 * A linear congruential generator over an unsigned 32-bit state: each draw is a value from 0 to 1
 * inclusive.
 */
export function seededRandom(seed: number): () => number {
  let x = seed >>> 0;
  return () => {
    x = (Math.imul(x, 1664525) + 1013904223) >>> 0;
    return x / 4294967295;
  };
}

/** The sample photos, served as "/samples/" + file, with their aspect. */
export const DEMO_SAMPLES: ReadonlyArray<{ file: string; aspect: number }> = [
  { file: "veil.jpg", aspect: 0.67 },
  { file: "aisle.jpg", aspect: 1.5 },
  { file: "rings.jpg", aspect: 1.5 },
  { file: "hands.jpg", aspect: 1.5 },
  { file: "candles.jpg", aspect: 0.67 },
  { file: "confetti.jpg", aspect: 1.5 },
  { file: "elopement.jpg", aspect: 0.67 },
  { file: "bands.jpg", aspect: 1.5 },
  { file: "tables.jpg", aspect: 1.5 },
  { file: "chairs.jpg", aspect: 1.5 },
  { file: "balloons.jpg", aspect: 1.5 },
  { file: "palms.jpg", aspect: 1.5 },
  { file: "lakeside.jpg", aspect: 1.5 },
];

export const DEMO_FOLDER_NAME = "Lakeside wedding";
export const DEMO_FOLDER_PATH = "~/Pictures/Lakeside wedding";

/** Waits of the simulation, in milliseconds. */
export const DEMO_TIMING = { open: 1500, passStep: 90, sendStep: 140 } as const;

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export function demoPhotos(count: number): Photo[] {
  const random = seededRandom(7);
  const photos: Photo[] = [];
  for (let i = 0; i < count; i++) {
    const sample = DEMO_SAMPLES[i % DEMO_SAMPLES.length]!;
    const url = "/samples/" + sample.file;
    photos.push({
      id: "p" + i,
      name: `DSC0${4200 + i}.ARW`,
      thumbUrl: url,
      displayUrl: url,
      aspect: sample.aspect,
      flag: null,
      group: null,
      quality: Math.round(200 + random() * 3000),
      camera: "Sony ILCE-7M3",
      error: null,
    });
  }
  return photos;
}

export function demoSuggestions(count: number): SuggestionResult[] {
  const random = seededRandom(42);
  const results: SuggestionResult[] = [];
  let group = 0;
  for (let i = 0; i < count; i++) {
    // Every sixth photo starts a pair of near-duplicates with the one after it.
    if (i % 6 === 0 && i + 1 < count) group += 1;
    const paired = i % 6 === 0 || i % 6 === 1;
    let flag: SuggestionResult["flag"] = i % 6 === 1 ? "duplicate" : null;
    const r = random();
    if (flag === null) {
      if (r < 0.08) flag = "eyes_closed";
      else if (r < 0.14) flag = "soft";
      else if (r < 0.18) flag = "exposure";
    }
    results.push({ id: "p" + i, flag, group: paired ? group : null, quality: Math.round(200 + random() * 3000) });
  }
  return results;
}

/** The browser preview's source over `count` photos (48 in the page). It has neither onDrop nor focus. */
export function createDemoSource(count: number): PhotoSource {
  async function openFolder(onName?: (name: string) => void): Promise<OpenedFolder> {
    onName?.(DEMO_FOLDER_NAME);
    await wait(DEMO_TIMING.open);
    return { name: DEMO_FOLDER_NAME, path: DEMO_FOLDER_PATH, photos: demoPhotos(count) };
  }

  return {
    openFolder,
    openPath: () => openFolder(),

    async runCull(onProgress: ProgressHandler): Promise<SuggestionResult[]> {
      const step = Math.max(1, Math.round(count / 12));
      for (let k = 0; k <= count; k += step) {
        onProgress(Math.min(k, count), count);
        await wait(DEMO_TIMING.passStep);
      }
      onProgress(count, count);
      return demoSuggestions(count);
    },

    async sendKeepers(ids: string[], _galleryId: string, onProgress: ProgressHandler): Promise<SendOutcome> {
      const total = ids.length;
      for (let k = 0; k <= total; k++) {
        onProgress(k, total);
        await wait(DEMO_TIMING.sendStep);
      }
      return { failures: 0, total };
    },
  };
}
