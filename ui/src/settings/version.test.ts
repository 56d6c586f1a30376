import { describe, expect, it } from "vitest";

import { compareVersions, isVersion } from "./version";

describe("compareVersions", () => {
  // Each is older than the next.
  const ordered = [
    "0.2.0",
    "0.2.1",
    "0.10.0",
    "1.0.0-alpha",
    "1.0.0-alpha.1",
    "1.0.0-alpha.beta",
    "1.0.0-beta",
    "1.0.0-beta.2",
    "1.0.0-beta.11",
    "1.0.0-rc.1",
    "1.0.0",
    "1.0.1",
    "2.0.0-0",
    "2.0.0",
    "18446744073709551616.0.0",
  ];

  const pairs = ordered.slice(1).map((newer, i) => [ordered[i] ?? "", newer] as const);
  it.each(pairs)("%s is older than %s", (older, newer) => {
    expect(compareVersions(older, newer)).toBeLessThan(0);
    expect(compareVersions(newer, older)).toBeGreaterThan(0);
    expect(compareVersions(older, older)).toBe(0);
  });

  it("ignores build metadata", () => {
    expect(compareVersions("1.0.0+a", "1.0.0+b")).toBe(0);
    expect(compareVersions("1.0.0-rc.1+a", "1.0.0-rc.1")).toBe(0);
  });

  it("places a text that is no version below every version", () => {
    expect(compareVersions("soon", "0.0.1")).toBeLessThan(0);
    expect(compareVersions("0.0.1", "1.0")).toBeGreaterThan(0);
    expect(compareVersions("v1", "1.0")).toBe(0);
  });
});

describe("isVersion", () => {
  it.each([
    ["0.2.0", true],
    ["1.0.0-x-y.7+build.5", true],
    ["1.0", false],
    ["01.0.0", false],
    ["1.0.0-01", false],
    ["1.0.0-01a", true],
    ["1.0.0-", false],
    ["1.0.0-a..b", false],
    ["1.0.0+", false],
    ["v1.0.0", false],
    [" 1.0.0", false],
  ])("%j: %s", (text, valid) => {
    expect(isVersion(text)).toBe(valid);
  });
});
