import { describe, expect, it } from "vitest";

import {
  badgePosition,
  centredScroll,
  fadeMarks,
  fittedBox,
  layoutStrip,
  panOrigin,
  runsWithin,
  stripWheelDelta,
  verdictButtonsPosition,
  viewBox,
  wayfinderSize,
} from "./geometry";

const rect = (left: number, top: number, width: number, height: number) => ({ left, top, right: left + width, bottom: top + height });

describe("viewer geometry", () => {
  it.each([
    // viewer, aspect: the photo's box within it (the stage's padding: 46 px above and below, 28 at the sides)
    [{ width: 1000, height: 700 }, 1.5, { left: 44, top: 46, width: 912, height: 608 }],
    [{ width: 1000, height: 700 }, 2, { left: 28, top: 114, width: 944, height: 472 }],
    [{ width: 1000, height: 700 }, 2 / 3, { left: 297.3333333333333, top: 46, width: 405.3333333333333, height: 608 }],
    [{ width: 1000, height: 700 }, 4, { left: 28, top: 232, width: 944, height: 236 }],
  ])("fits the photo to the stage and centres it: %j at aspect %s", (viewer, aspect, expected) => {
    const box = fittedBox(viewer, aspect)!;
    for (const side of ["left", "top", "width", "height"] as const) expect(box[side]).toBeCloseTo(expected[side], 6);
  });

  it.each([
    [{ width: 0, height: 0 }, 1.5], // not laid out
    [{ width: 59, height: 400 }, 1.5], // narrower than its padding and 4 px
    [{ width: 800, height: 95 }, 1.5],
  ])("has no box in a viewer too small for one: %j", (viewer, aspect) => {
    expect(fittedBox(viewer, aspect)).toBeNull();
  });

  it.each([
    [{ left: 128, top: 46, width: 744, height: 496 }, { left: 128, top: 12 }],
    [{ left: 28, top: 20, width: 900, height: 600 }, { left: 28, top: 8 }], // kept 8 px from the top
  ])("puts the badges at the image's top left: %j", (box, expected) => {
    expect(badgePosition(box)).toEqual(expected);
  });

  it("centres the verdict buttons 10 px under the image", () => {
    expect(verdictButtonsPosition({ left: 128, top: 46, width: 744, height: 496 })).toEqual({ left: 500, top: 552 });
  });

  it("gives the pan origin in percent of the stage, unclamped", () => {
    expect(panOrigin(rect(100, 50, 800, 400), 300, 150)).toEqual({ x: 25, y: 25 });
    expect(panOrigin(rect(100, 50, 800, 400), 1300, 50)).toEqual({ x: 150, y: 0 });
  });

  it.each([
    ["an image that fits", rect(0, 0, 1000, 600), rect(100, 50, 800, 500), null],
    ["an image 1 px larger than the stage", rect(0, 0, 1000, 600), rect(-0.5, -0.5, 1001, 601), null],
    ["a centred image twice the stage", rect(0, 0, 1000, 600), rect(-500, -300, 2000, 1200), { left: 0.25, top: 0.25, width: 0.5, height: 0.5 }],
    ["an image pushed to its top left corner", rect(0, 0, 1000, 600), rect(0, 0, 4000, 2400), { left: 0, top: 0, width: 0.25, height: 0.25 }],
    ["an image wider only", rect(0, 0, 1000, 600), rect(-1000, 100, 3000, 400), { left: 1 / 3, top: 0, width: 1 / 3, height: 1 }],
    ["an image off to the right", rect(0, 0, 1000, 600), rect(800, -600, 2000, 1800), { left: 0, top: 1 / 3, width: 0.1, height: 1 / 3 }],
  ])("finds the view box of %s", (_what, stage, image, expected) => {
    const box = viewBox(stage, image);
    if (expected === null) return expect(box).toBeNull();
    for (const key of ["left", "top", "width", "height"] as const) expect(box?.[key]).toBeCloseTo(expected[key], 9);
  });

  it.each([
    [1.5, { width: 148, height: 148 / 1.5 }],
    [1, { width: 148, height: 148 }],
    [0.67, { width: 148 * 0.67, height: 148 }],
  ])("sizes the wayfinder for aspect %f", (aspect, expected) => {
    expect(wayfinderSize(aspect)).toEqual(expected);
  });
});

describe("filmstrip geometry", () => {
  it.each([
    [0, 3000, 1000, { left: "0", right: "1" }],
    [2, 3000, 1000, { left: "0", right: "1" }],
    [3, 3000, 1000, { left: "1", right: "1" }],
    [1998, 3000, 1000, { left: "1", right: "0" }],
    [1997, 3000, 1000, { left: "1", right: "1" }],
    [0, 800, 1000, { left: "0", right: "0" }],
  ])("marks the fades at scroll %i of %i in %i", (scrollLeft, scrollWidth, clientWidth, expected) => {
    expect(fadeMarks(scrollLeft, scrollWidth, clientWidth)).toEqual(expected);
  });

  it.each([
    [0, 120, 120],
    [10, -40, -40],
    [40, 40, null],
    [80, 5, null],
    [0, 0, null],
  ])("turns a wheel of (%i, %i) into a sideways scroll of %s", (dx, dy, expected) => {
    expect(stripWheelDelta(dx, dy)).toBe(expected);
  });
});

describe("strip layout", () => {
  const photos = [{ aspect: 1.5 }, { aspect: 1 }, { aspect: 0.5 }, { aspect: null }];
  const runs = [
    { kind: "single" as const, index: 0 },
    { kind: "burst" as const, indices: [1, 2] },
    { kind: "single" as const, index: 3 },
  ];

  it("lays runs out from the padding, a gap apart, bursts framed and their thumbnails lower", () => {
    // Row of 118: a thumbnail 88 high, one in a burst 80.
    const layout = layoutStrip(runs, photos, 118);
    expect(layout.lefts).toEqual([14, 14 + 132 + 6, 14 + 132 + 6 + 132 + 6]);
    expect(layout.widths).toEqual([132, 4 + 80 + 4 + 40 + 4, 132]); // the unknown aspect counts as 3:2
    expect(layout.thumbs.get(1)).toEqual({ left: 152 + 4, width: 80 });
    expect(layout.thumbs.get(2)).toEqual({ left: 152 + 4 + 80 + 4, width: 40 });
    expect(layout.width).toBe(290 + 132 + 14);
  });

  it.each([
    [0, 100, [0, 1]],
    [145, 147, [0, 1]], // the last pixel of the first run
    [146, 150, [1, 1]], // between two runs
    [146.5, 300, [1, 3]],
    [1000, 2000, [3, 3]],
    [-500, 5000, [0, 3]],
  ])("finds the runs reaching into [%f, %f)", (from, to, expected) => {
    expect(runsWithin(layoutStrip(runs, photos, 118), from, to)).toEqual(expected);
  });

  it.each([
    [500, 100, 400, 2000, 350],
    [10, 100, 400, 2000, 0],
    [1950, 50, 400, 2000, 1600],
    [10, 100, 400, 300, 0],
  ])("centres a span at %f, %f wide, in %f of %f at %f", (left, width, client, scroll, expected) => {
    expect(centredScroll(left, width, client, scroll)).toBe(expected);
  });
});
