// Toolbar fitting over mocked measurements: the loop and the three overflow tests.
import { describe, expect, it } from "vitest";

import { MAX_COMPACT, fitLevel, overflows, type Measured } from "./fit";

interface Fake {
  scrollWidth?: number;
  clientWidth?: number;
  box?: [left: number, width: number, height?: number];
  children?: Fake[];
  fit?: Fake[];
}

function element(spec: Fake): Measured {
  const [left, width, height] = spec.box ?? [0, 0, 0];
  return {
    scrollWidth: spec.scrollWidth ?? spec.clientWidth ?? 0,
    clientWidth: spec.clientWidth ?? 0,
    children: (spec.children ?? []).map(element),
    getBoundingClientRect: () => ({ left, right: left + width, width, height: height ?? 20 }),
    querySelectorAll: () => (spec.fit ?? []).map(element),
  };
}

describe("fitLevel", () => {
  it.each([
    ["room for everything", 0],
    ["room at level 2", 2],
    ["no room at all", MAX_COMPACT],
  ])("%s", (_, fits) => {
    const levels: number[] = [];
    const settled = fitLevel(
      (level) => levels.push(level),
      () => levels[levels.length - 1]! < (fits as number),
    );
    expect(settled).toBe(fits);
    expect(levels).toEqual(Array.from({ length: (fits as number) + 1 }, (_, i) => i));
  });
});

describe("overflows", () => {
  it.each<[string, Fake, boolean]>([
    ["nothing overflows", { clientWidth: 800, children: [{ clientWidth: 300, children: [{ box: [0, 120] }] }] }, false],
    ["(a) the toolbar scrolls", { clientWidth: 800, scrollWidth: 802 }, true],
    ["(a) one pixel of rounding is not an overflow", { clientWidth: 800, scrollWidth: 801 }, false],
    [
      "(b) a slot's children span more than the slot",
      { clientWidth: 800, children: [{ clientWidth: 200, children: [{ box: [10, 100] }, { box: [150, 70] }] }] },
      true,
    ],
    [
      "(b) empty boxes are skipped",
      { clientWidth: 800, children: [{ clientWidth: 200, children: [{ box: [10, 100] }, { box: [900, 0, 0] }] }] },
      false,
    ],
    ["(c) the filter tabs scroll", { clientWidth: 800, fit: [{ clientWidth: 200, scrollWidth: 260 }] }, true],
  ])("%s", (_, spec, expected) => {
    expect(overflows(element(spec))).toBe(expected);
  });
});
