// The photo's shadow painted once into a bitmap. A blur as wide as the photo's is costly to draw, and a page
// drawn on the CPU without compositing (machines without a working GPU) draws it again in every frame that
// changes anything near it: the photo on each step, or the strip beside it. A bitmap is only copied.
import type { Box } from "./geometry";
import { newestMap } from "./newest";

export interface Shadow {
  x: number;
  y: number;
  blur: number;
  spread: number;
  color: string;
}

/** Splits at the commas outside parentheses. */
function topLevel(text: string, separator: RegExp): string[] {
  const parts: string[] = [];
  let depth = 0;
  let part = "";
  for (const char of text) {
    if (char === "(") depth++;
    if (char === ")") depth = Math.max(0, depth - 1);
    if (depth === 0 && separator.test(char)) {
      if (part.trim()) parts.push(part.trim());
      part = "";
    } else {
      part += char;
    }
  }
  if (part.trim()) parts.push(part.trim());
  return parts;
}

const LENGTH = /^(-?(?:\d+\.?\d*|\.\d+))(px)?$/;

/**
 * The outer shadows of a CSS box-shadow value in pixels ("0 18px 50px rgba(0, 0, 0, .5), ..."); inset
 * shadows, and shadows with lengths in other units, are left out. "none" and "" give none.
 */
export function parseShadows(value: string): Shadow[] {
  return topLevel(value, /,/).flatMap((shadow) => {
    const lengths: number[] = [];
    const colour: string[] = [];
    for (const token of topLevel(shadow, /\s/)) {
      const length = LENGTH.exec(token);
      if (length && (length[2] || Number(length[1]) === 0)) lengths.push(Number(length[1]));
      else if (token === "inset" || /^-?[\d.]+[a-z%]+$/i.test(token)) return [];
      else colour.push(token);
    }
    if (lengths.length < 2 || lengths.length > 4 || colour.length !== 1) return [];
    const [x, y, blur = 0, spread = 0] = lengths as [number, number, number?, number?];
    return [{ x, y, blur: Math.max(0, blur), spread, color: colour[0]! }];
  });
}

/** How far beyond the box the shadows reach, in pixels, on any side. */
export function shadowReach(shadows: readonly Shadow[]): number {
  return Math.ceil(Math.max(0, ...shadows.map((s) => Math.max(Math.abs(s.x), Math.abs(s.y)) + s.blur + Math.max(0, s.spread))));
}

/**
 * Paints `shadows` of a box of `width` x `height` into `canvas`, which covers the box and `reach` pixels
 * around it, at `scale` device pixels per CSS pixel; the box itself stays clear, as under a box-shadow.
 */
export function paintShadows(canvas: HTMLCanvasElement, shadows: readonly Shadow[], box: Pick<Box, "width" | "height">, reach: number, scale: number) {
  const width = Math.round((box.width + 2 * reach) * scale);
  const height = Math.round((box.height + 2 * reach) * scale);
  if (canvas.width !== width) canvas.width = width;
  if (canvas.height !== height) canvas.height = height;
  const context = canvas.getContext("2d");
  if (!context) return;
  context.clearRect(0, 0, width, height);
  context.save();
  context.beginPath();
  context.rect(0, 0, width, height);
  context.rect(reach * scale, reach * scale, box.width * scale, box.height * scale);
  context.clip("evenodd");
  // Each shape drawn far off the bitmap, its shadow thrown back onto it: only the shadow lands.
  const away = width + height + 4 * reach * scale;
  for (const shadow of shadows) {
    context.shadowColor = shadow.color;
    context.shadowBlur = shadow.blur * scale;
    context.shadowOffsetX = shadow.x * scale + away;
    context.shadowOffsetY = shadow.y * scale;
    context.fillStyle = "#000";
    context.fillRect(
      (reach - shadow.spread) * scale - away,
      (reach - shadow.spread) * scale,
      (box.width + 2 * shadow.spread) * scale,
      (box.height + 2 * shadow.spread) * scale,
    );
  }
  context.restore();
}

// The last shadows painted, by size: the layout is drawn anew for every folder opened, and steps between
// photos of different shapes come back to the same few boxes. Copying a kept bitmap costs a blit; blurring
// again costs tens of milliseconds on the CPU.
const kept = newestMap<string, HTMLCanvasElement>(3);

/** As paintShadows, copying the bitmap of an earlier painting of the same box, shadows and scale when one is kept. */
export function paintShadowsKept(canvas: HTMLCanvasElement, shadows: readonly Shadow[], box: Pick<Box, "width" | "height">, reach: number, scale: number) {
  const key = JSON.stringify([box.width, box.height, reach, scale, shadows]);
  const earlier = kept.take(key);
  const context = earlier && canvas.getContext("2d");
  if (earlier && context) {
    if (canvas.width !== earlier.width) canvas.width = earlier.width;
    if (canvas.height !== earlier.height) canvas.height = earlier.height;
    context.clearRect(0, 0, canvas.width, canvas.height);
    context.drawImage(earlier, 0, 0);
    return;
  }
  paintShadows(canvas, shadows, box, reach, scale);
  const copy = document.createElement("canvas");
  copy.width = canvas.width;
  copy.height = canvas.height;
  const copying = copy.getContext("2d");
  if (!copying) return;
  copying.drawImage(canvas, 0, 0);
  kept.set(key, copy);
}
