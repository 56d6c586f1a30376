import { beforeEach, describe, expect, it, vi } from "vitest";

import { TIP_DELAY_MS, createTipController, placeTip, tipLeft, type Box, type TipController } from "./tooltip";

describe("placement", () => {
  it.each([
    ["near the top: below", { left: 100, top: 10, width: 40, height: 30 }, { x: 120, y: 40, above: false }],
    ["centre just under 68 %: below", { left: 0, top: 650, width: 20, height: 20 }, { x: 10, y: 670, above: false }],
    ["centre exactly at 68 %: below", { left: 0, top: 670, width: 20, height: 20 }, { x: 10, y: 690, above: false }],
    ["centre past 68 %: above", { left: 0, top: 672, width: 20, height: 20 }, { x: 10, y: 672, above: true }],
  ])("%s", (_, box, expected) => {
    expect(placeTip(box, 1000)).toEqual(expected);
  });

  it.each([
    ["centred", 500, 100, 450],
    ["at the left edge: 8 px in", 20, 100, 8],
    ["at the right edge: 8 px in", 1190, 100, 1092],
  ])("%s", (_, x, width, left) => {
    expect(tipLeft(x, width, 1200)).toBe(left);
  });
});

describe("the tooltip controller", () => {
  const boxes: Record<string, Box> = {
    a: { left: 0, top: 0, width: 10, height: 10 },
    b: { left: 20, top: 0, width: 10, height: 10 },
  };
  const texts: Record<string, string> = { a: "Undo last verdict", b: "Peek at 100%", empty: "" };
  let tips: TipController<string>;

  beforeEach(() => {
    vi.useFakeTimers();
    tips = createTipController<string>(
      {
        describe: (el) => ({ text: texts[el] ?? "", kbd: el === "a" ? "U" : null, box: boxes[el] ?? boxes.a! }),
        windowHeight: () => 800,
      },
      { now: () => Date.now(), setTimeout: (fn, ms) => setTimeout(fn, ms), clearTimeout: (h) => clearTimeout(h as number) },
    );
  });

  it("shows after 450 ms, follows at once to the next element, and waits again after a pause", () => {
    tips.pointerOver("a");
    vi.advanceTimersByTime(TIP_DELAY_MS - 1);
    expect(tips.current()).toBeNull();
    vi.advanceTimersByTime(1);
    expect(tips.current()).toMatchObject({ text: "Undo last verdict", kbd: "U", instant: false, x: 5 });
    tips.pointerOver("b");
    expect(tips.current()).toMatchObject({ text: "Peek at 100%", instant: true });
    tips.pointerOver(null);
    vi.advanceTimersByTime(400);
    tips.pointerOver("a");
    expect(tips.current()).toBeNull();
    vi.advanceTimersByTime(TIP_DELAY_MS);
    expect(tips.current()?.instant).toBe(false);
  });

  it("a hide cancels a pending tip", () => {
    tips.pointerOver("a");
    tips.hide();
    vi.advanceTimersByTime(1000);
    expect(tips.current()).toBeNull();
  });

  it("keyboard focus shows at once; an empty text shows nothing", () => {
    tips.focusVisible("b");
    expect(tips.current()).toMatchObject({ text: "Peek at 100%", instant: true });
    tips.focusVisible("empty");
    expect(tips.current()).toBeNull();
  });
});
