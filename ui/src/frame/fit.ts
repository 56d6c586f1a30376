// Toolbar fitting: the toolbar's data-compact level rises from 0 one step at a time until nothing in it
// overflows, at most to 5 (the style sheet gives each level its meaning: shorter labels, no counts,
// icon-only buttons, then a start-aligned grid). Each run starts again at 0, so labels come back when
// there is room again.

export const MAX_COMPACT = 5;

/** What the overflow tests read of an element (a DOM element has all of it). */
export interface Measured {
  readonly scrollWidth: number;
  readonly clientWidth: number;
  readonly children: ArrayLike<Measured>;
  getBoundingClientRect(): { left: number; right: number; width: number; height: number };
  querySelectorAll(selector: string): ArrayLike<Measured>;
}

const SLACK = 1; // sub-pixel rounding is no overflow

/**
 * True when the toolbar overflows: (a) it scrolls sideways; (b) a direct child's own children span more
 * than the child's width; (c) an element marked data-fit (the filter tabs) scrolls sideways.
 */
export function overflows(toolbar: Measured): boolean {
  if (toolbar.scrollWidth - toolbar.clientWidth > SLACK) return true;
  for (const slot of Array.from(toolbar.children)) {
    let left = Infinity;
    let right = -Infinity;
    for (const child of Array.from(slot.children)) {
      const box = child.getBoundingClientRect();
      if (box.width === 0 && box.height === 0) continue;
      left = Math.min(left, box.left);
      right = Math.max(right, box.right);
    }
    const span = right - left;
    if (span > 0 && span - slot.clientWidth > SLACK) return true;
  }
  for (const fitted of Array.from(toolbar.querySelectorAll("[data-fit]"))) {
    if (fitted.scrollWidth - fitted.clientWidth > SLACK) return true;
  }
  return false;
}

/** Raises the level from 0 while the test says it overflows; returns the level it settled on. */
export function fitLevel(setLevel: (level: number) => void, overflowing: () => boolean): number {
  let level = 0;
  setLevel(level);
  while (level < MAX_COMPACT && overflowing()) {
    level += 1;
    setLevel(level);
  }
  return level;
}

/**
 * Sets the toolbar's data-compact to the lowest level at which nothing overflows (at most 5). A level it
 * has already is not written again: the write alone would have the toolbar's style computed anew.
 */
export function fitToolbar(toolbar: HTMLElement): number {
  return fitLevel(
    (level) => {
      if (toolbar.getAttribute("data-compact") !== String(level)) toolbar.setAttribute("data-compact", String(level));
    },
    () => overflows(toolbar),
  );
}
