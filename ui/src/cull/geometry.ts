// The arithmetic of the viewer and the filmstrip, apart from the elements they measure.
import type { Photo } from "../sources/types";

/** The CSS aspect ratio of a photo; an unknown aspect gives the common 3:2. */
export function aspectOf(photo: Pick<Photo, "aspect">): number {
  return photo.aspect && photo.aspect > 0 ? photo.aspect : 1.5;
}

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface Rect {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/** The stage's padding around the fitted photo, as its style draws it (none while peeking). */
export const STAGE_PADDING = { x: 28, y: 46 } as const;

/** The stage's inner size in a viewer of this size: where a photo is fitted. */
export function fitArea(viewer: { width: number; height: number }): { width: number; height: number } {
  return { width: viewer.width - 2 * STAGE_PADDING.x, height: viewer.height - 2 * STAGE_PADDING.y };
}

/**
 * Where a photo of `aspect` lies in a viewer of this size, relative to the viewer: as large as the stage's
 * inner area allows and centred in it, as the style lays it out. Null when it would be narrower or lower
 * than 4 px.
 */
export function fittedBox(viewer: { width: number; height: number }, aspect: number): Box | null {
  const area = fitArea(viewer);
  const width = Math.min(area.width, area.height * aspect);
  const height = width / aspect;
  if (!(width >= 4 && height >= 4)) return null;
  return {
    left: STAGE_PADDING.x + (area.width - width) / 2,
    top: STAGE_PADDING.y + (area.height - height) / 2,
    width,
    height,
  };
}

/** Where the badge row goes: at the image's left edge, 34 px above it but at least 8 px from the top. */
export function badgePosition(box: Box): { left: number; top: number } {
  return { left: box.left, top: Math.max(box.top - 34, 8) };
}

/** Where the floating verdict buttons are centred: under the image, 10 px below it. */
export function verdictButtonsPosition(box: Box): { left: number; top: number } {
  return { left: box.left + box.width / 2, top: box.top + box.height + 10 };
}

/** The pointer's place within the stage in percent of its size, unclamped. */
export function panOrigin(stage: Rect, x: number, y: number): { x: number; y: number } {
  return { x: ((x - stage.left) / (stage.right - stage.left)) * 100, y: ((y - stage.top) / (stage.bottom - stage.top)) * 100 };
}

const clamp01 = (value: number) => Math.min(1, Math.max(0, value));

/**
 * The part of the zoomed image that the stage shows, as fractions of the image; null when the zoomed image
 * fits the stage (within 1 px).
 */
export function viewBox(stage: Rect, image: Rect): Box | null {
  const width = image.right - image.left;
  const height = image.bottom - image.top;
  if (width <= stage.right - stage.left + 1 && height <= stage.bottom - stage.top + 1) return null;
  const left = clamp01((stage.left - image.left) / width);
  const top = clamp01((stage.top - image.top) / height);
  return {
    left,
    top,
    width: clamp01((stage.right - image.left) / width) - left,
    height: clamp01((stage.bottom - image.top) / height) - top,
  };
}

export const WAYFINDER_SIDE = 148;

/** The wayfinder's size: 148 px along the photo's long side, the other side by its aspect. */
export function wayfinderSize(aspect: number): { width: number; height: number } {
  return aspect >= 1
    ? { width: WAYFINDER_SIDE, height: WAYFINDER_SIDE / aspect }
    : { width: WAYFINDER_SIDE * aspect, height: WAYFINDER_SIDE };
}

/** The filmstrip's edge-fade marks: "1" while more than 2 px of the strip lie beyond that edge. */
export function fadeMarks(scrollLeft: number, scrollWidth: number, clientWidth: number): { left: "0" | "1"; right: "0" | "1" } {
  return {
    left: scrollLeft > 2 ? "1" : "0",
    right: scrollWidth - clientWidth - scrollLeft > 2 ? "1" : "0",
  };
}

/** A mostly vertical wheel turns the strip sideways by its vertical delta; null lets the page scroll natively. */
export function stripWheelDelta(deltaX: number, deltaY: number): number | null {
  return Math.abs(deltaY) > Math.abs(deltaX) ? deltaY : null;
}

/** The filmstrip's measures, as its style draws them. */
export const STRIP = {
  /** Space before the first and after the last run. */
  padding: 14,
  /** Between two runs. */
  gap: 6,
  /** A burst's frame: inner padding, and the space between its thumbnails. */
  burstPadding: 4,
  burstGap: 4,
  /** A thumbnail is this much lower than the strip; one inside a burst this much. */
  thumbInset: 30,
  burstInset: 38,
} as const;

export interface StripLayout {
  /** Left edge and width of each run, in strip order. */
  lefts: number[];
  widths: number[];
  /** Width of the whole strip's contents, padding included. */
  width: number;
  /** Left edge and width of each photo's thumbnail, by photo index. */
  thumbs: Map<number, { left: number; width: number }>;
}

type LaidRun = { kind: "single"; index: number } | { kind: "burst"; indices: readonly number[] };

/** Where every run and thumbnail of the strip lies, for a strip row `height` px high. */
export function layoutStrip(runs: readonly LaidRun[], photos: readonly Pick<Photo, "aspect">[], height: number): StripLayout {
  const lefts: number[] = [];
  const widths: number[] = [];
  const thumbs = new Map<number, { left: number; width: number }>();
  let x = STRIP.padding;
  runs.forEach((run, k) => {
    if (k > 0) x += STRIP.gap;
    lefts.push(x);
    if (run.kind === "single") {
      const width = (height - STRIP.thumbInset) * aspectOf(photos[run.index]!);
      thumbs.set(run.index, { left: x, width });
      widths.push(width);
      x += width;
      return;
    }
    let inner = x + STRIP.burstPadding;
    run.indices.forEach((index, i) => {
      if (i > 0) inner += STRIP.burstGap;
      const width = (height - STRIP.burstInset) * aspectOf(photos[index]!);
      thumbs.set(index, { left: inner, width });
      inner += width;
    });
    const width = inner + STRIP.burstPadding - x;
    widths.push(width);
    x += width;
  });
  return { lefts, widths, width: x + STRIP.padding, thumbs };
}

/** The runs that reach into [from, to): the first and one past the last, found by bisection. */
export function runsWithin(layout: Pick<StripLayout, "lefts" | "widths">, from: number, to: number): [number, number] {
  const { lefts, widths } = layout;
  let low = 0;
  let high = lefts.length;
  while (low < high) {
    const mid = (low + high) >> 1;
    if (lefts[mid]! + widths[mid]! <= from) low = mid + 1;
    else high = mid;
  }
  let end = low;
  while (end < lefts.length && lefts[end]! < to) end++;
  return [low, end];
}

/** The scroll position that centres the span [left, left + width) in a strip `clientWidth` wide. */
export function centredScroll(left: number, width: number, clientWidth: number, scrollWidth: number): number {
  const max = Math.max(0, scrollWidth - clientWidth);
  return Math.min(max, Math.max(0, left + width / 2 - clientWidth / 2));
}
