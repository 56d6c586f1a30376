import { describe, expect, it } from "vitest";

import { drawsWindowControls, platformIs } from "./platform";

describe("platform", () => {
  it.each([
    [{ platform: "MacIntel", userAgent: "" }, "Mac", true],
    [{ platform: "", userAgent: "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)" }, "Mac", true],
    [{ platform: "Win32", userAgent: "" }, "Win", true],
    [{ platform: "Linux x86_64", userAgent: "Mozilla/5.0 (X11; Linux x86_64)" }, "Mac", false],
    [{ platform: "Linux x86_64", userAgent: "" }, "Win", false],
  ] as const)("%j is %s: %s", (nav, name, expected) => {
    expect(platformIs(name, nav)).toBe(expected);
  });

  it("draws its own window buttons in the application everywhere but on a Mac", () => {
    expect(drawsWindowControls(true, false)).toBe(true);
    expect(drawsWindowControls(true, true)).toBe(false);
    expect(drawsWindowControls(false, false)).toBe(false);
  });
});
