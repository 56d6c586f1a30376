import { describe, expect, it } from "vitest";

import { folderName } from "./folderName";

describe("folderName", () => {
  it.each([
    ["C:\\Shoots\\Wedding\\", "Wedding"],
    ["/data/shoots/raw", "raw"],
    ["D:\\", "D:"],
    ["/", ""],
    ["\\/\\//", ""],
    ["", ""],
    ["shoot", "shoot"],
    ["/home/ana/Pictures/2024 Lake wedding//", "2024 Lake wedding"],
    ["C:\\mixed/separators\\day 1", "day 1"],
  ])("%j gives %j", (path, name) => {
    expect(folderName(path)).toBe(name);
  });
});
