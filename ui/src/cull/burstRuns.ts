// The filmstrip's runs: stretches of consecutive visible photos of one burst are framed together.
import type { Photo } from "../sources/types";

export type StripRun = { kind: "single"; index: number } | { kind: "burst"; group: number; indices: number[] };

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
