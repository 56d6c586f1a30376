import { describe, expect, it } from "vitest";

import {
  badgePosition,
  fadeMarks,
  imageBoxWithin,
  panOrigin,
  stripWheelDelta,
  verdictButtonsPosition,
  viewBox,
  wayfinderSize,
} from "./geometry";

const rect = (left: number, top: number, width: number, height: number) => ({ left, top, right: left + width, bottom: top + height });

describe("viewer geometry", () => {
  it("measures the image box relative to the viewer and ignores one not laid out yet", () => {
    expect(imageBoxWithin(rect(100, 48, 1000, 700), rect(228, 94, 744, 496))).toEqual({ left: 128, top: 46, width: 744, height: 496 });
    expect(imageBoxWithin(rect(0, 0, 1000, 700), rect(500, 350, 3, 300))).toBeNull();
    expect(imageBoxWithin(rect(0, 0, 1000, 700), rect(500, 350, 300, 0))).toBeNull();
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
