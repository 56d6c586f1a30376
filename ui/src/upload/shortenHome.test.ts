import { describe, expect, it } from "vitest";

import { shortenHome } from "./shortenHome";

describe("shortenHome", () => {
  it.each([
    ["/home/x", "~"],
    ["/home/x/Pictures/Card", "~/Pictures/Card"],
    ["/Users/ana/Pictures", "~/Pictures"],
    ["C:\\Users\\ana\\Pictures\\Card", "~\\Pictures\\Card"],
    ["d:\\Users\\ana", "~"],
    ["/home/", "/home/"],
    ["/media/card/DCIM", "/media/card/DCIM"],
    ["/srv/home/x", "/srv/home/x"],
    ["/Home/x/Pictures", "/Home/x/Pictures"],
    ["/users/ana/Pictures", "/users/ana/Pictures"],
    ["C:\\users\\ana", "C:\\users\\ana"],
    ["CD:\\Users\\ana", "CD:\\Users\\ana"],
    ["", ""],
  ])("%j shows as %j", (path, shown) => {
    expect(shortenHome(path)).toBe(shown);
  });
});
