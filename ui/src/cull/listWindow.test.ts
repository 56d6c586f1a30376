import { describe, expect, it } from "vitest";

import { listWindow, scrollToShow } from "./listWindow";

describe("listWindow", () => {
  it.each([
    // count, columns, stride, top, height, overscan -> first, end, before, after
    ["a short list, all of it", 5, 1, 26, 0, 400, 20, 0, 5, 0, 0],
    ["the top of a long list", 2000, 1, 26, 0, 260, 5, 0, 15, 0, (2000 - 15) * 26],
    ["the middle of a long list", 2000, 1, 26, 26 * 100, 260, 5, 95, 115, 95 * 26, (2000 - 115) * 26],
    ["the end of a long list", 2000, 1, 26, 26 * 1990, 260, 5, 1985, 2000, 1985 * 26, 0],
    ["a grid in whole rows", 2000, 2, 100, 1000, 300, 2, 16, 30, 8 * 100, (1000 - 15) * 100],
    ["a grid with an odd count", 5, 2, 100, 0, 1000, 2, 0, 5, 0, 0],
    ["no height yet: the margin only", 100, 1, 26, 0, 0, 20, 0, 20, 0, 80 * 26],
    ["an empty list", 0, 1, 26, 0, 400, 20, 0, 0, 0, 0],
  ])("%s", (_, count, columns, stride, top, height, overscan, first, end, before, after) => {
    expect(listWindow({ count, columns, stride }, { top, height }, overscan)).toEqual({ first, end, before, after });
  });
});

describe("scrollToShow", () => {
  it.each([
    ["in view: no movement", 5, 1, 26, 0, 260, null],
    ["above: its top at the top", 5, 1, 26, 26 * 10, 260, 26 * 5],
    ["below: its bottom at the bottom", 20, 1, 26, 0, 260, 26 * 21 - 260],
    ["in a grid, by its row", 9, 2, 100, 0, 250, 500 - 250],
  ])("%s", (_, index, columns, stride, top, height, expected) => {
    expect(scrollToShow(index, { columns, stride }, { top, height })).toBe(expected);
  });
});
