import { describe, expect, it } from "vitest";

import { makePhotos } from "../test/photos";
import { groupBurstRuns } from "./burstRuns";

function photosWithGroups(groups: Array<number | null>) {
  return makePhotos(groups.length, Object.fromEntries(groups.map((group, i) => [i, { group }])));
}

describe("groupBurstRuns", () => {
  it("frames consecutive photos of one group; a lone member is a single", () => {
    const photos = photosWithGroups([5, 5, null, 5, 7, 7, 7]);
    expect(groupBurstRuns(photos, [0, 1, 2, 3, 4, 5, 6])).toEqual([
      { kind: "burst", group: 5, indices: [0, 1] },
      { kind: "single", index: 2 },
      { kind: "single", index: 3 },
      { kind: "burst", group: 7, indices: [4, 5, 6] },
    ]);
  });

  it("follows the visible order: hiding the middle frame of three leaves one run of the outer two", () => {
    const photos = photosWithGroups([null, 3, 3, 3, null]);
    expect(groupBurstRuns(photos, [0, 1, 3, 4])).toEqual([
      { kind: "single", index: 0 },
      { kind: "burst", group: 3, indices: [1, 3] },
      { kind: "single", index: 4 },
    ]);
  });

  it.each([
    ["no visible photo", [1, 1], [], []],
    ["two adjacent groups", [1, 2], [0, 1], [{ kind: "single", index: 0 }, { kind: "single", index: 1 }]],
    ["a group that comes back after another photo", [4, 4, 9, 4, 4], [0, 1, 2, 3, 4], [
      { kind: "burst", group: 4, indices: [0, 1] },
      { kind: "single", index: 2 },
      { kind: "burst", group: 4, indices: [3, 4] },
    ]],
    ["group 0 as a real group", [0, 0], [0, 1], [{ kind: "burst", group: 0, indices: [0, 1] }]],
  ])("handles %s", (_what, groups, visible, expected) => {
    expect(groupBurstRuns(photosWithGroups(groups), visible)).toEqual(expected);
  });
});
