// The send picker's list logic, without React.
import type { GalleryEntry } from "../shell/commands";

/** Above this many galleries the picker offers a search field. */
export const PICKER_SEARCH_ABOVE = 6;

/** Galleries whose name contains the query, in any case; all of them for a blank query. */
export function filterGalleries(galleries: readonly GalleryEntry[], query: string): readonly GalleryEntry[] {
  const needle = query.trim().toLowerCase();
  if (!needle) return galleries;
  return galleries.filter((g) => g.name.toLowerCase().includes(needle));
}

/** The active row after an arrow key, kept within the list. */
export function moveActive(active: number, key: "ArrowDown" | "ArrowUp", count: number): number {
  return key === "ArrowDown" ? Math.min(active + 1, Math.max(0, count - 1)) : Math.max(active - 1, 0);
}

export function sendTitle(keeperCount: number): string {
  return `Send ${keeperCount} ${keeperCount === 1 ? "keeper" : "keepers"}`;
}
