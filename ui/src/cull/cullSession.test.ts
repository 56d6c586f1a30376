import { describe, expect, it } from "vitest";

import {
  HISTORY_LIMIT,
  countVerdicts,
  cullReducer,
  initialCullState,
  nearestVisibleIndex,
  nextFilter,
  nextVisibleIndex,
  visibleIndices,
  type CullAction,
  type CullSessionState,
  type Filter,
  type Verdict,
} from "./cullSession";
import { makePhotos } from "../test/photos";

function session(n: number, changes: Partial<CullSessionState> = {}): CullSessionState {
  return { ...cullReducer(initialCullState, { type: "loaded", photos: makePhotos(n) }), ...changes };
}

function run(state: CullSessionState, ...actions: CullAction[]): CullSessionState {
  return actions.reduce(cullReducer, state);
}

/** Verdicts of photos 0..n-1 from a string: k keep, r reject, . none. */
function verdicts(pattern: string): Record<string, Verdict | null> {
  const out: Record<string, Verdict | null> = {};
  [...pattern].forEach((c, i) => {
    if (c === "k") out[i] = "keep";
    if (c === "r") out[i] = "reject";
  });
  return out;
}

const ids = (state: CullSessionState) => state.photos.map((p) => p.id);

describe("visibility helpers", () => {
  it.each([
    ["3 and 7 visible", "...r...r..", 3],
    ["only 7 visible", ".......r..", 7],
    ["none visible", "..........", 5],
    ["5 itself visible", ".....r....", 5],
    ["4 and 6 at equal distance", "....r.r...", 4],
  ])("nearestVisibleIndex from 5 with %s gives the expected index", (_what, pattern, expected) => {
    const state = session(10, { filter: "rejects", verdicts: verdicts(pattern) });
    expect(nearestVisibleIndex(state, 5)).toBe(expected);
  });

  it("nearestVisibleIndex of an empty list is 0", () => {
    expect(nearestVisibleIndex(initialCullState, 0)).toBe(0);
  });

  it("nextVisibleIndex steps over hidden photos and falls back to the nearest visible one", () => {
    const state = session(8, { filter: "keepers", verdicts: verdicts(".k..k...") });
    expect(nextVisibleIndex(state, 1, 1)).toBe(4);
    expect(nextVisibleIndex(state, 4, -1)).toBe(1);
    expect(nextVisibleIndex(state, 4, 1)).toBe(4); // nothing after: stays on the visible photo
    expect(nextVisibleIndex(state, 6, 1)).toBe(4); // nothing after, not visible: the nearest
    expect(visibleIndices(state)).toEqual([1, 4]);
  });

  it.each<[Filter, number[]]>([
    ["all", [0, 1, 2, 3, 4]],
    ["flagged", [1, 3]],
    ["keepers", [0, 3]],
    ["rejects", [2]],
  ])("under %s the visible indices are %j", (filter, expected) => {
    const state = {
      ...session(5, { filter, verdicts: { ...verdicts("k.rk."), 4: null } }),
      photos: makePhotos(5, { 1: { flag: "soft" }, 3: { flag: "duplicate" } }),
    };
    expect(visibleIndices(state)).toEqual(expected);
  });

  it("counts verdicts, flags and kinds of the photos in the list only", () => {
    const state = {
      ...session(6, { verdicts: { ...verdicts("kr.k.r"), 4: null, gone: "keep" } }),
      photos: makePhotos(6, { 0: { flag: "soft" }, 2: { flag: "soft" }, 5: { flag: "eyes_closed" } }),
    };
    expect(countVerdicts(state)).toEqual({
      total: 6,
      keep: 2,
      reject: 2,
      undecided: 2,
      flagged: 3,
      byFlag: { soft: 2, eyes_closed: 1, exposure: 0, duplicate: 0 },
    });
  });

  it.each<[Filter, number, Filter]>([
    ["all", 2, "flagged"],
    ["flagged", 2, "keepers"],
    ["keepers", 2, "rejects"],
    ["rejects", 2, "all"],
    ["all", 0, "keepers"],
    ["keepers", 0, "rejects"],
    ["flagged", 0, "all"], // no longer in the cycle
  ])("after %s with %i flagged comes %s", (current, flagged, expected) => {
    expect(nextFilter(current, { flagged })).toBe(expected);
  });
});

describe("cullReducer", () => {
  it("loads a folder fresh, keeping only the filter, and counts the opening", () => {
    const before = run(
      session(5, { filter: "keepers", verdicts: verdicts("k.k") }),
      { type: "goto", index: 2 },
      { type: "toggleZoom" },
      { type: "setVerdict", verdict: "keep", advance: false },
      { type: "cullStart", total: 5 },
    );
    const photos = makePhotos(3);
    const after = cullReducer(before, { type: "loaded", photos, verdicts: { 1: "reject" } });
    expect(after).toEqual({
      ...initialCullState,
      photos,
      verdicts: { 1: "reject" },
      filter: "keepers",
      opening: before.opening + 1,
    });
    expect(after.cursor).toBe(0); // whatever the filter
  });

  it.each<[string, CullSessionState, CullAction]>([
    ["a verdict with no photo", initialCullState, { type: "setVerdict", verdict: "keep", advance: true }],
    ["undo with an empty history", session(3), { type: "undo" }],
    ["remove with nothing rejected", session(3, { verdicts: verdicts("k.k") }), { type: "removeRejected" }],
    ["restore with no batch", session(3), { type: "restoreRemoved" }],
    ["a burst whose kept id is absent", session(3), { type: "resolveGroup", keepId: "9", ids: ["0", "1", "9"] }],
    ["clearing zoom that is off", session(3), { type: "clearZoom" }],
    ["moving past the last photo", session(3, { cursor: 2 }), { type: "move", delta: 1 }],
    ["moving before the first photo", session(3), { type: "move", delta: -1 }],
    ["going where the cursor is", session(3, { cursor: 1 }), { type: "goto", index: 1 }],
    ["setting the current filter", session(3), { type: "setFilter", filter: "all" }],
    ["progress as it stands", session(3, { cull: { status: "running", done: 1, total: 3 } }), { type: "cullProgress", done: 1, total: 3 }],
    ["results that change nothing, pass already done", session(2, { cull: { status: "done", done: 2, total: 2 } }), { type: "cullDone", results: [{ id: "0", flag: null, group: null, quality: 0 }] }],
  ])("gives back the same state for %s", (_what, state, action) => {
    expect(cullReducer(state, action)).toBe(state);
  });

  it("runs the pass: start, progress, and results merged by id with the last one winning", () => {
    let state = run(session(3), { type: "cullStart", total: 3 });
    expect(state.cull).toEqual({ status: "running", done: 0, total: 3 });
    state = cullReducer(state, { type: "cullProgress", done: 2, total: 3 });
    expect(state.cull).toEqual({ status: "running", done: 2, total: 3 });
    state = cullReducer(state, {
      type: "cullDone",
      results: [
        { id: "2", flag: "soft", group: null, quality: 5 },
        { id: "0", flag: "duplicate", group: 1, quality: 90 },
        { id: "2", flag: "exposure", group: 4, quality: 7 },
        { id: "42", flag: "soft", group: null, quality: 1 },
      ],
    });
    expect(state.cull).toEqual({ status: "done", done: 3, total: 3 });
    expect(state.photos.map((p) => [p.flag, p.group, p.quality])).toEqual([
      ["duplicate", 1, 90],
      [null, null, 0],
      ["exposure", 4, 7],
    ]);
  });

  it("ends a failed pass with the flags the photos had", () => {
    const flagged = run(session(2), { type: "cullDone", results: [{ id: "1", flag: "soft", group: null, quality: 3 }] });
    const failed = run(flagged, { type: "cullStart", total: 2 }, { type: "cullDone", results: [] });
    expect(failed.cull).toEqual({ status: "done", done: 2, total: 2 });
    expect(failed.photos).toBe(flagged.photos);
  });

  it("drops a pass's progress and results once another folder has been loaded", () => {
    // A pass started on the first folder, which is replaced while it runs; ids are positions and collide.
    const first = session(3);
    const pass = first.opening;
    const running = cullReducer(first, { type: "cullStart", total: 3, opening: pass });
    const second = cullReducer(running, { type: "loaded", photos: makePhotos(3, { 0: { name: "OTHER.jpg" } }) });
    const late: CullAction[] = [
      { type: "cullProgress", done: 2, total: 3, opening: pass },
      { type: "cullDone", results: [{ id: "0", flag: "soft", group: 2, quality: 9 }], opening: pass },
    ];
    for (const action of late) expect(cullReducer(second, action)).toBe(second);
    expect(second.cull.status).toBe("idle");
    // The same reports for the current opening are taken.
    const current = cullReducer(second, { ...late[1]!, opening: second.opening } as CullAction);
    expect(current.photos[0]?.flag).toBe("soft");
  });

  it("keeps at most 200 history entries: 200 undos restore the last 200 changes, the next does nothing", () => {
    let state = session(1);
    // Verdict 1 sets keep, and from then on they alternate reject, keep, …: 201 changes in all.
    for (let i = 0; i < HISTORY_LIMIT + 1; i++) {
      state = cullReducer(state, { type: "setVerdict", verdict: i % 2 === 0 ? "keep" : "reject", advance: false });
    }
    expect(state.history).toHaveLength(HISTORY_LIMIT);
    expect(state.history[0]).toEqual({ id: "0", prev: "keep" }); // the first change (from null) is gone
    expect(state.verdicts["0"]).toBe("keep");
    for (let i = 0; i < HISTORY_LIMIT; i++) state = cullReducer(state, { type: "undo" });
    expect(state.verdicts["0"]).toBe("keep"); // back to after the first change, which cannot be undone
    expect(cullReducer(state, { type: "undo" })).toBe(state);
  });

  it("records a verdict equal to the old one as a change", () => {
    const state = run(session(2, { verdicts: { 0: "keep" } }), { type: "setVerdict", verdict: "keep", advance: false });
    expect(state.history).toEqual([{ id: "0", prev: "keep" }]);
  });

  it("resolves a burst as one undo step, and undo puts the cursor on the kept photo", () => {
    const start = session(6, { cursor: 5, verdicts: { 1: "keep", 3: "reject" } });
    const resolved = cullReducer(start, { type: "resolveGroup", keepId: "2", ids: ["1", "2", "3", "gone"] });
    expect(resolved.verdicts).toEqual({ 1: "reject", 2: "keep", 3: "reject" });
    expect(resolved.cursor).toBe(2);
    expect(resolved.history).toEqual([
      { id: "2", prev: null, batch: [{ id: "1", prev: "keep" }, { id: "2", prev: null }, { id: "3", prev: "reject" }] },
    ]);
    const undone = run(resolved, { type: "goto", index: 5 }, { type: "undo" });
    expect(undone.verdicts).toEqual({ 1: "keep", 2: null, 3: "reject" });
    expect(undone.cursor).toBe(2);
    expect(undone.history).toEqual([]);
  });

  it("puts the cursor after a burst resolution on the nearest visible photo", () => {
    const state = session(5, { filter: "rejects", verdicts: { 0: "reject" } });
    const resolved = cullReducer(state, { type: "resolveGroup", keepId: "3", ids: ["2", "3", "4"] });
    expect(resolved.cursor).toBe(2); // 3 is kept, so hidden; 2 and 4 are rejected, the lower wins
  });

  it("moves one visible photo whatever the size of delta, and stays at the end", () => {
    const state = session(6, { filter: "keepers", verdicts: verdicts("k.k..k"), cursor: 0, zoom: true });
    const moved = cullReducer(state, { type: "move", delta: 3 });
    expect([moved.cursor, moved.zoom]).toEqual([2, false]);
    const last = run(moved, { type: "move", delta: 1 }, { type: "toggleZoom" });
    expect(last.cursor).toBe(5);
    const stayed = cullReducer(last, { type: "move", delta: 1 });
    expect([stayed.cursor, stayed.zoom]).toEqual([5, false]);
    expect(cullReducer(last, { type: "move", delta: -7 }).cursor).toBe(2);
  });

  it.each([
    ["the next rejected photo after it", "r.r.r", 2, 4],
    ["the nearest rejected photo before it", "r.r..", 2, 0],
    ["itself when no rejected photo is left", "..r..", 2, 2],
  ])("keeping a photo under rejects, with advance, goes to %s", (_what, pattern, cursor, expected) => {
    const state = session(5, { filter: "rejects", verdicts: verdicts(pattern), cursor });
    expect(cullReducer(state, { type: "setVerdict", verdict: "keep", advance: true }).cursor).toBe(expected);
  });

  it("leaves the cursor on a keeper whose verdict is cleared without advance, though it is hidden now", () => {
    const state = session(4, { filter: "keepers", verdicts: verdicts("k.k."), cursor: 2 });
    const cleared = cullReducer(state, { type: "setVerdict", verdict: null, advance: false });
    expect(cleared.cursor).toBe(2);
    expect(visibleIndices(cleared)).toEqual([0]);
  });

  it("keeps the zoom on a verdict and on a filter change, and drops it on a jump", () => {
    const zoomed = run(session(3), { type: "toggleZoom" });
    expect(run(zoomed, { type: "setVerdict", verdict: "keep", advance: true }).zoom).toBe(true);
    expect(run(zoomed, { type: "setFilter", filter: "keepers" }).zoom).toBe(true);
    expect(run(zoomed, { type: "goto", index: 2 }).zoom).toBe(false);
  });

  it("lands a jump and a filter change on the nearest visible photo", () => {
    const state = session(8, { verdicts: verdicts("..r...r."), cursor: 4 });
    expect(cullReducer({ ...state, filter: "rejects" }, { type: "goto", index: 4 }).cursor).toBe(2);
    expect(cullReducer(state, { type: "setFilter", filter: "rejects" }).cursor).toBe(2);
    expect(cullReducer({ ...state, cursor: 6 }, { type: "setFilter", filter: "rejects" }).cursor).toBe(6);
  });

  it("removes rejected photos 1 and 3 of 0 to 4 and restores them in the old order", () => {
    const state = session(5, { verdicts: verdicts(".r.r."), cursor: 4 });
    const removed = cullReducer(state, { type: "removeRejected" });
    expect(ids(removed)).toEqual(["0", "2", "4"]);
    expect(removed.cursor).toBe(2);
    expect(removed.removed).toEqual([{ photos: [state.photos[1], state.photos[3]], positions: [1, 3] }]);
    expect(removed.verdicts).toBe(state.verdicts);
    const restored = cullReducer(removed, { type: "restoreRemoved" });
    expect(ids(restored)).toEqual(["0", "1", "2", "3", "4"]);
    expect(restored.cursor).toBe(4);
    expect(restored.removed).toEqual([]);
    expect(cullReducer(restored, { type: "restoreRemoved" })).toBe(restored);
  });

  it("moves the cursor off a removed photo to the old index within the new list", () => {
    const state = session(5, { verdicts: verdicts("...rr"), cursor: 4 });
    expect(cullReducer(state, { type: "removeRejected" }).cursor).toBe(2);
  });

  it("restores several batches as a stack, each photo at its old index", () => {
    let state = session(7, { verdicts: verdicts(".r...r.") });
    state = cullReducer(state, { type: "removeRejected" }); // 0 2 3 4 6
    state = run(state, { type: "goto", index: 1 }, { type: "setVerdict", verdict: "reject", advance: false }); // photo 2
    state = run(state, { type: "goto", index: 4 }, { type: "setVerdict", verdict: "reject", advance: false }); // photo 6
    state = cullReducer(state, { type: "removeRejected" });
    expect(ids(state)).toEqual(["0", "3", "4"]);
    expect(state.removed.map((b) => b.positions)).toEqual([[1, 5], [1, 4]]);
    state = run(state, { type: "goto", index: 2 }, { type: "restoreRemoved" });
    expect(ids(state)).toEqual(["0", "2", "3", "4", "6"]);
    expect(state.cursor).toBe(3); // still on photo 4
    state = cullReducer(state, { type: "restoreRemoved" });
    expect(ids(state)).toEqual(["0", "1", "2", "3", "4", "5", "6"]);
    expect(state.cursor).toBe(4);
  });

  it("puts a restored photo at the end when the list is shorter than its old index", () => {
    const photos = makePhotos(4);
    const state = session(2, { photos: [photos[0]!, photos[1]!], removed: [{ photos: [photos[3]!], positions: [9] }] });
    expect(ids(cullReducer(state, { type: "restoreRemoved" }))).toEqual(["0", "1", "3"]);
  });

  it("empties the list when every photo is rejected and removed, and brings them all back", () => {
    const state = session(3, { verdicts: verdicts("rrr"), cursor: 2 });
    const removed = cullReducer(state, { type: "removeRejected" });
    expect(removed.photos).toEqual([]);
    expect(removed.cursor).toBe(0);
    expect(cullReducer(removed, { type: "setVerdict", verdict: "keep", advance: true })).toBe(removed);
    const restored = cullReducer(removed, { type: "restoreRemoved" });
    expect(ids(restored)).toEqual(["0", "1", "2"]);
    expect(restored.cursor).toBe(0);
  });

  it("undoes the verdict of a removed photo while it stays out, the cursor where it was", () => {
    let state = session(4, { cursor: 1 });
    state = run(state, { type: "setVerdict", verdict: "reject", advance: true }, { type: "removeRejected" });
    expect(ids(state)).toEqual(["0", "2", "3"]);
    state = cullReducer(state, { type: "goto", index: 2 });
    const undone = cullReducer(state, { type: "undo" });
    expect(undone.verdicts["1"]).toBeNull();
    expect(ids(undone)).toEqual(["0", "2", "3"]);
    expect(undone.cursor).toBe(2);
  });

  it("flips the zoom and clears it", () => {
    const on = cullReducer(session(1), { type: "toggleZoom" });
    expect(on.zoom).toBe(true);
    expect(cullReducer(on, { type: "clearZoom" }).zoom).toBe(false);
    expect(cullReducer(on, { type: "toggleZoom" }).zoom).toBe(false);
  });
});
