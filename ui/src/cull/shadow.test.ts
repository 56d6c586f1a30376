import { describe, expect, it } from "vitest";

import { parseShadows, shadowReach } from "./shadow";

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
