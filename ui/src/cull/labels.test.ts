import { describe, expect, it } from "vitest";

import type { CullCounts, Filter } from "./cullSession";
import {
  cursorPosition,
  emptyViewer,
  passPercent,
  recentMeta,
  reviewedPercent,
  sendLabel,
  sendTip,
  suggestLabels,
  visibleFilterTabs,
  removeRejectedTip,
} from "./labels";

const counts = (overrides: Partial<CullCounts> = {}): CullCounts => ({
  total: 10,
  keep: 0,
  reject: 0,
  undecided: 10,
  flagged: 0,
  byFlag: { soft: 0, eyes_closed: 0, exposure: 0, duplicate: 0 },
  ...overrides,
});

describe("numbers", () => {
  it.each([
    [{ total: 0, undecided: 0 }, 0],
    [{ total: 3, undecided: 2 }, 33],
    [{ total: 8, undecided: 3 }, 63], // 62.5 rounds up
    [{ total: 40, undecided: 0 }, 100],
  ])("reviewed share of %o is %i%%", (c, pct) => {
    expect(reviewedPercent(c)).toBe(pct);
  });

  it.each([
    [0, 0, 0],
    [0, 2000, 0],
    [1, 3, 33],
    [2000, 2000, 100],
  ])("pass at %i of %i is %i%%", (done, total, pct) => {
    expect(passPercent({ done, total })).toBe(pct);
  });

  it.each<[number[], number, number]>([
    [[], 0, 0],
    [[2, 5, 7], 5, 2],
    [[2, 5, 7], 3, 1], // the photo at the cursor is not visible
    [[0, 1], 0, 1],
  ])("the cursor's place among %j at %i is %i", (visible, cursor, position) => {
    expect(cursorPosition(visible, cursor)).toBe(position);
  });
});

describe("recent folders' meta line", () => {
  it.each([
    [{ count: 40, kept: 0, rejected: 0 }, "40 photos, not started"],
    [{ count: 40, kept: 10, rejected: 30 }, "40 photos, reviewed, 10 kept"],
    [{ count: 40, kept: 10, rejected: 3 }, "40 photos, 33% reviewed, 10 kept"],
    [{ count: 30, kept: 30, rejected: 12 }, "30 photos, reviewed, 30 kept"], // more verdicts than files now
  ])("%o reads %s", (folder, line) => {
    expect(recentMeta(folder)).toBe(line);
  });
});

describe("toolbar labels", () => {
  it.each([
    [{ status: "idle", done: 0, total: 0 }, "Suggest throwaways", "Suggest"],
    [{ status: "running", done: 12, total: 48 }, "Analysing 12/48", "12/48"],
    [{ status: "done", done: 48, total: 48 }, "Re-run suggestions", "Re-run"],
  ] as const)("the suggestion button for %o", (cull, long, short) => {
    expect(suggestLabels(cull)).toEqual({ long, short });
  });

  it.each([
    [0, "Send keepers", "Mark some keepers first"],
    [1, "Send 1 keeper", "Upload only the keepers to a Pictrail gallery"],
    [3, "Send 3 keepers", "Upload only the keepers to a Pictrail gallery"],
  ])("the send button with %i keepers reads %s", (keep, text, tip) => {
    const { count, noun } = sendLabel(keep);
    expect("Send" + count + noun).toBe(text);
    expect(sendTip(keep)).toBe(tip);
  });

  it.each<[Partial<CullCounts>, Filter, string[]]>([
    [{}, "all", ["all", "keepers", "rejects"]],
    [{ flagged: 2 }, "all", ["all", "flagged", "keepers", "rejects"]],
    [{}, "flagged", ["all", "flagged", "keepers", "rejects"]], // the last flag went while it is the filter
  ])("filter tabs with %o under %s", (c, filter, keys) => {
    expect(visibleFilterTabs(counts(c), filter).map((tab) => tab.key)).toEqual(keys);
  });

  it("counts each tab from the counts", () => {
    const c = counts({ total: 9, flagged: 4, keep: 2, reject: 1 });
    expect(visibleFilterTabs(c, "all").map((tab) => `${tab.label} ${tab.count(c)}`)).toEqual([
      "All 9",
      "Flagged 4",
      "Keepers 2",
      "Rejects 1",
    ]);
  });

  it.each([
    [0, "No rejects to remove yet"],
    [4, "Take the 4 rejected out of the session (undoable)"],
  ])("the remove button's tip with %i rejects", (reject, tip) => {
    expect(removeRejectedTip(reject)).toBe(tip);
  });
});

describe("the viewer's empty message", () => {
  it.each([
    ["all", "idle", null],
    ["flagged", "idle", ["Nothing flagged yet. The pass flags soft, eyes-closed, clipped and duplicate frames.", "Suggest throwaways"]],
    ["flagged", "done", ["Nothing flagged yet. The pass flags soft, eyes-closed, clipped and duplicate frames.", "Show all photos"]],
    ["keepers", "idle", ["No keepers yet. Press 2 (or Keep) on a frame to keep it.", "Show all photos"]],
    ["rejects", "running", ["No rejects yet. Press 1 (or Reject) on a frame to reject it.", "Show all photos"]],
  ] as const)("under %s with the pass %s", (filter, status, expected) => {
    const empty = emptyViewer(filter, status);
    expect(empty && [empty.message, empty.action.label]).toEqual(expected);
  });
});
