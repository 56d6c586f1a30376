// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";

import { paintShadowsKept, parseShadows, shadowReach } from "./shadow";

describe("the photo's shadow", () => {
  it.each([
    [
      "0 18px 50px rgba(0, 0, 0, 0.5), 0 2px 8px rgba(0, 0, 0, 0.3)",
      [
        { x: 0, y: 18, blur: 50, spread: 0, color: "rgba(0, 0, 0, 0.5)" },
        { x: 0, y: 2, blur: 8, spread: 0, color: "rgba(0, 0, 0, 0.3)" },
      ],
    ],
    // Colour first, a spread, a negative offset, fractions without a leading zero.
    ["rgba(0,0,0,.16) -4px 18.5px 50px 2px", [{ x: -4, y: 18.5, blur: 50, spread: 2, color: "rgba(0,0,0,.16)" }]],
    ["0 0 0 1px #fff", [{ x: 0, y: 0, blur: 0, spread: 1, color: "#fff" }]],
    // Inset shadows fall inside the picture; lengths in other units cannot be placed; no colour, no shadow.
    ["inset 0 1px 2px black, 0 1px 2px black", [{ x: 0, y: 1, blur: 2, spread: 0, color: "black" }]],
    ["0 1em 2px black", []],
    ["0 1px 2px", []],
    ["none", []],
    ["", []],
  ])("reads %j", (value, expected) => {
    expect(parseShadows(value)).toEqual(expected);
  });

  it("reaches as far as its furthest shadow's offset, blur and spread", () => {
    expect(shadowReach(parseShadows("0 18px 50px rgba(0, 0, 0, 0.5), 0 2px 8px rgba(0, 0, 0, 0.3)"))).toBe(68);
    expect(shadowReach(parseShadows("-30px 4px 10px 5px red"))).toBe(45);
    expect(shadowReach([])).toBe(0);
  });
});

describe("the photo's shadow, painted again", () => {
  afterEach(() => vi.restoreAllMocks());

  /** A canvas whose 2D context notes what is drawn on it. */
  function fakeCanvas(drawn: string[]) {
    const context = new Proxy({} as Record<string, unknown>, {
      get: (target, name: string) => target[name] ?? ((...args: unknown[]) => drawn.push(`${name}${args[0] instanceof Object ? " copy" : ""}`)),
      set: (target, name: string, value) => ((target[name] = value), true),
    });
    return { width: 0, height: 0, getContext: () => context } as unknown as HTMLCanvasElement;
  }

  it("copies the bitmap of the last three boxes painted rather than blurring again", () => {
    vi.spyOn(document, "createElement").mockImplementation(() => fakeCanvas([]));
    const shadows = parseShadows("0 18px 50px rgba(0, 0, 0, 0.5)");
    const paint = (width: number) => {
      const drawn: string[] = [];
      const canvas = fakeCanvas(drawn);
      paintShadowsKept(canvas, shadows, { width, height: 600 }, 68, 1);
      return { blurred: drawn.includes("fillRect"), copied: drawn.includes("drawImage copy"), size: [canvas.width, canvas.height] };
    };
    expect(paint(900)).toEqual({ blurred: true, copied: false, size: [1036, 736] });
    expect(paint(900)).toEqual({ blurred: false, copied: true, size: [1036, 736] });
    for (const width of [400, 500, 600]) expect(paint(width).blurred).toBe(true);
    expect(paint(900).blurred).toBe(true); // the oldest of four went
    expect(paint(600).copied).toBe(true);
  });
});
