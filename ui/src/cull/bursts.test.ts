import { describe, expect, it } from "vitest";

import { burstOf, compareFrames, compareStep, groupBurstRuns, rankSharpness } from "./bursts";
import { makePhotos } from "../test/photos";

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

describe("bursts of the viewer and the comparison", () => {
  const photos = photosWithGroups([2, null, 2, 2, 5, 2, 2, 2, 2, 2]);

  it("gives the first four other frames of the photo's group and the group's size", () => {
    const burst = burstOf(photos, 2);
    expect(burst.frames.map((f) => f.index)).toEqual([0, 3, 5, 6]);
    expect(burst.frames[0]?.photo).toBe(photos[0]);
    expect(burst.count).toBe(8);
  });

  it("gives no burst to a photo without a group, and none but itself to a lone member", () => {
    expect(burstOf(photos, 1)).toEqual({ frames: [], count: 0 });
    expect(burstOf(photos, 4)).toEqual({ frames: [], count: 1 });
  });

  it("compares every frame of the group and steps through them, nothing past the ends", () => {
    const frames = compareFrames(photos, 2);
    expect(frames.map((f) => f.index)).toEqual([0, 2, 3, 5, 6, 7, 8, 9]);
    expect(compareStep(frames, 3, 1)).toBe(5);
    expect(compareStep(frames, 3, -1)).toBe(2);
    expect(compareStep(frames, 9, 1)).toBeNull();
    expect(compareStep(frames, 0, -1)).toBeNull();
    expect(compareStep(frames, 4, 1)).toBeNull(); // the cursor is not on a frame of the burst
  });
});

describe("rankSharpness", () => {
  it.each([
    ["no pass yet", [0, 0, 0], null, [null, null, null]],
    ["a tie at the top", [120, 300, 300], 1, ["40% sharp", "Sharpest", "100% sharp"]],
    ["halves rounded up", [1, 8, 3], 1, ["13% sharp", "Sharpest", "38% sharp"]],
    ["one frame", [55.5], 0, ["Sharpest"]],
  ])("labels %s", (_what, qualities, sharpest, labels) => {
    expect(rankSharpness(qualities)).toEqual({ sharpest, labels });
  });
});
