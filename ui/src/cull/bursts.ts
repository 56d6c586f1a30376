// The filmstrip's runs: stretches of consecutive visible photos of one burst are framed together.
import type { Photo } from "../sources/types";

export type StripRun = { kind: "single"; index: number } | { kind: "burst"; group: number; indices: number[] };

/** The photo indices of a run, in order. */
export function runIndices(run: StripRun): readonly number[] {
  return run.kind === "single" ? [run.index] : run.indices;
}

/**
 * Walks the visible indices in order: consecutive photos with the same non-null group form a burst run;
 * every other photo, and a burst of one, is a single run.
 */
export function groupBurstRuns(photos: readonly Photo[], visible: readonly number[]): StripRun[] {
  const runs: StripRun[] = [];
  for (const index of visible) {
    const group = photos[index]?.group ?? null;
    const last = runs[runs.length - 1];
    if (group !== null && last?.kind === "burst" && last.group === group) last.indices.push(index);
    else if (group !== null) runs.push({ kind: "burst", group, indices: [index] });
    else runs.push({ kind: "single", index });
  }
  return runs.map((run) => (run.kind === "burst" && run.indices.length === 1 ? { kind: "single", index: run.indices[0]! } : run));
}

/** A photo of a burst with its index in the list. */
export interface Frame {
  photo: Photo;
  index: number;
}

/** The viewer shows this many other frames of the current photo's group. */
export const GROUP_FRAMES_SHOWN = 4;

/**
 * The burst of the photo at `index`: up to four other photos of its group, in list order, and the size of
 * the whole group (those others plus one). A photo without a group has no burst.
 */
export function burstOf(photos: readonly Photo[], index: number): { frames: Frame[]; count: number } {
  const group = photos[index]?.group ?? null;
  if (group === null) return { frames: [], count: 0 };
  const others: Frame[] = [];
  photos.forEach((photo, i) => {
    if (i !== index && photo.group === group) others.push({ photo, index: i });
  });
  return { frames: others.slice(0, GROUP_FRAMES_SHOWN), count: others.length + 1 };
}

/** Every photo of the group, with its index, in list order, whatever the filter. */
export function compareFrames(photos: readonly Photo[], group: number): Frame[] {
  const frames: Frame[] = [];
  photos.forEach((photo, index) => {
    if (photo.group === group) frames.push({ photo, index });
  });
  return frames;
}

/** The index of the frame before (-1) or after (+1) the one at the cursor; null past either end. */
export function compareStep(frames: readonly Frame[], cursor: number, direction: 1 | -1): number | null {
  const at = frames.findIndex((frame) => frame.index === cursor);
  if (at < 0) return null;
  return frames[at + direction]?.index ?? null;
}

export interface SharpnessRanking {
  /** Index (among the frames) of the sharpest; the earliest on a tie. Null when no frame is ranked. */
  sharpest: number | null;
  /** Per frame: null (unranked), "Sharpest", or "{pct}% sharp". */
  labels: Array<string | null>;
}

/** Ranks the frames of a burst by quality; nothing is ranked until a pass has given some frame a quality. */
export function rankSharpness(qualities: readonly number[]): SharpnessRanking {
  const max = Math.max(0, ...qualities);
  if (!(max > 0)) return { sharpest: null, labels: qualities.map(() => null) };
  const sharpest = qualities.indexOf(max);
  return {
    sharpest,
    labels: qualities.map((q, i) => (i === sharpest ? "Sharpest" : `${Math.floor((q / max) * 100 + 0.5)}% sharp`)),
  };
}
