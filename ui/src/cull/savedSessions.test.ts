import { describe, expect, it } from "vitest";

import { cullReducer, initialCullState } from "./cullSession";
import {
  buildSavedSession,
  createSessionStore,
  readSavedSession,
  resultsFromSavedFlags,
  verdictsByName,
  verdictsForPhotos,
  type SavedCullSession,
} from "./savedSessions";
import { memoryStorage, type StorageLike } from "../storage/keys";
import { makePhotos } from "../test/photos";

const saved: SavedCullSession = { verdicts: { "IMG_0001.jpg": "keep" }, cursorName: "IMG_0001.jpg", savedAt: 1700000000000 };
const sessionKey = (path: string) => "pictrail.cull-session:" + path;

type TestStorage = ReturnType<typeof memoryStorage>;

function storeOver(storage: StorageLike | null) {
  return createSessionStore({ storage });
}

const json = (storage: TestStorage, key: string): unknown => {
  const text = storage.entries()[key];
  return text === undefined ? undefined : JSON.parse(text);
};

describe("saved sessions", () => {
  it("saves a session under its folder path and reads it back", () => {
    const storage = memoryStorage();
    const store = storeOver(storage);
    store.save("C:\\Shoots\\Day 1", saved);
    expect(json(storage, sessionKey("C:\\Shoots\\Day 1"))).toEqual(saved);
    expect(json(storage, "pictrail.cull-sessions")).toEqual(["C:\\Shoots\\Day 1"]);
    expect(store.load("C:\\Shoots\\Day 1")).toEqual(saved);
    expect(store.load("C:\\Shoots\\Day 2")).toBeNull();
  });

  it.each([
    ["not JSON", "{verdicts"],
    ["JSON but not an object", "[1,2]"],
    ["null", "null"],
  ])("reads a stored value that is %s as no session", (_what, text) => {
    expect(storeOver(memoryStorage({ [sessionKey("/a")]: text })).load("/a")).toBeNull();
  });

  it("keeps ten folders: a new one deletes the oldest folder's session", () => {
    const paths = Array.from({ length: 10 }, (_, i) => `/shoots/${i}`);
    const storage = memoryStorage({ "pictrail.cull-sessions": JSON.stringify(paths) });
    for (const path of paths) storage.setItem(sessionKey(path), JSON.stringify(saved));
    storeOver(storage).save("/shoots/new", saved);
    expect(json(storage, "pictrail.cull-sessions")).toEqual(["/shoots/new", ...paths.slice(0, 9)]);
    expect(storage.getItem(sessionKey("/shoots/9"))).toBeNull();
    expect(storage.getItem(sessionKey("/shoots/8"))).not.toBeNull();
    expect(storage.getItem(sessionKey("/shoots/new"))).not.toBeNull();
  });

  it("only moves a folder already kept to the front", () => {
    const paths = Array.from({ length: 10 }, (_, i) => `/shoots/${i}`);
    const storage = memoryStorage({ "pictrail.cull-sessions": JSON.stringify(paths) });
    for (const path of paths) storage.setItem(sessionKey(path), "{}");
    storeOver(storage).rememberPath("/shoots/6");
    expect(json(storage, "pictrail.cull-sessions")).toEqual(["/shoots/6", ...paths.filter((p) => p !== "/shoots/6")]);
    expect(paths.every((p) => storage.getItem(sessionKey(p)) !== null)).toBe(true);
  });

  it.each([
    ["unreadable", "[oops"],
    ["not a list", '{"a":1}'],
    ["a list with other things", '["/x", 3, null]'],
  ])("takes a list of folders that is %s as empty, or as its paths", (_what, text) => {
    const storage = memoryStorage({ "pictrail.cull-sessions": text });
    storeOver(storage).rememberPath("/new");
    const kept = json(storage, "pictrail.cull-sessions") as string[];
    expect(kept[0]).toBe("/new");
    expect(kept.every((p) => typeof p === "string")).toBe(true);
  });

  it("skips a write that fails for another cause than room, marking the folder behind, without throwing", () => {
    const storage = memoryStorage();
    const refusing = (refused: (key: string) => boolean): StorageLike => ({
      ...storage,
      setItem: (key, value) => {
        if (refused(key)) throw new Error("SecurityError");
        storage.setItem(key, value);
      },
    });
    expect(storeOver(refusing((key) => key.startsWith("pictrail.cull-session:"))).save("/full", saved)).toBe(false);
    expect(storage.entries()).toEqual({ "pictrail.cull-sessions-behind": '["/full"]' });
    expect(storeOver(storage).behind("/full")).toBe(true);
    // The list of folders refused: the session is saved all the same, and the folder no longer behind.
    expect(storeOver(refusing((key) => key === "pictrail.cull-sessions")).save("/full", saved)).toBe(true);
    expect(json(storage, sessionKey("/full"))).toEqual(saved);
    expect(json(storage, "pictrail.cull-sessions")).toBeUndefined();
    expect(storeOver(storage).behind("/full")).toBe(false);
  });

  it("carries on without any storage, or with one that refuses every read", () => {
    expect(storeOver(null).load("/a")).toBeNull();
    expect(() => storeOver(null).save("/a", saved)).not.toThrow();
    const refusing: StorageLike = {
      getItem: () => {
        throw new Error("SecurityError");
      },
      setItem: () => {
        throw new Error("SecurityError");
      },
      removeItem: () => {
        throw new Error("SecurityError");
      },
    };
    expect(storeOver(refusing).load("/a")).toBeNull();
    expect(() => storeOver(refusing).save("/a", saved)).not.toThrow();
    expect(() => storeOver(refusing).rememberPath("/a")).not.toThrow();
  });
});

describe("session contents", () => {
  const photos = makePhotos(4);

  it("builds what is saved: verdicts by name, the cursor's name, suggestions only once the pass is done", () => {
    let state = cullReducer(initialCullState, { type: "loaded", photos, verdicts: { 0: "keep", 1: null, 2: "reject" } });
    state = cullReducer(state, { type: "goto", index: 3 });
    expect(buildSavedSession(state, 42)).toEqual({
      verdicts: { "IMG_0000.jpg": "keep", "IMG_0002.jpg": "reject" },
      cursorName: "IMG_0003.jpg",
      savedAt: 42,
    });
    state = cullReducer(state, { type: "cullDone", results: [{ id: "1", flag: "soft", group: 2, quality: 7.5 }] });
    state = cullReducer(state, { type: "cullDone", results: [{ id: "3", flag: null, group: 2, quality: 9 }] });
    // Only the photos the pass flagged or grouped.
    expect(buildSavedSession(state, 43).flags).toEqual({
      "IMG_0001.jpg": { flag: "soft", group: 2, quality: 7.5 },
      "IMG_0003.jpg": { flag: null, group: 2, quality: 9 },
    });
  });

  it("gives the verdicts of removed photos by name only when asked; a saved session keeps them", () => {
    let state = cullReducer(initialCullState, { type: "loaded", photos, verdicts: { 0: "keep", 2: "reject" } });
    state = cullReducer(state, { type: "removeRejected" });
    expect(verdictsByName(state)).toEqual({ "IMG_0000.jpg": "keep" });
    expect(verdictsByName(state, { withRemoved: true })).toEqual({ "IMG_0000.jpg": "keep", "IMG_0002.jpg": "reject" });
    // The removed file is still in the folder: reopened, it comes back rejected rather than undecided.
    expect(buildSavedSession(state, 1).verdicts).toEqual({ "IMG_0000.jpg": "keep", "IMG_0002.jpg": "reject" });
  });

  it("matches saved verdicts and flags to a folder by file name, dropping names no longer there", () => {
    const reopened = makePhotos(3, { 0: { name: "IMG_0002.jpg" }, 1: { name: "NEW.jpg" }, 2: { name: "IMG_0000.jpg" } });
    expect(
      verdictsForPhotos(reopened, { "IMG_0000.jpg": "keep", "IMG_0002.jpg": "reject", "GONE.jpg": "keep", "NEW.jpg": "maybe" }),
    ).toEqual({ 0: "reject", 2: "keep" });
    expect(
      resultsFromSavedFlags(reopened, {
        "IMG_0002.jpg": { flag: "duplicate", group: 4, quality: 12 },
        "GONE.jpg": { flag: "soft", group: null, quality: 1 },
      }),
    ).toEqual([{ id: "0", flag: "duplicate", group: 4, quality: 12 }]);
  });

  it("ignores names inherited from Object", () => {
    const odd = makePhotos(1, { 0: { name: "constructor" } });
    expect(verdictsForPhotos(odd, {})).toEqual({});
    expect(resultsFromSavedFlags(odd, {})).toEqual([]);
  });
});

describe("reading a stored session", () => {
  const base = { verdicts: {}, cursorName: "IMG_0001.jpg", savedAt: 5 };

  it.each<[string, unknown, unknown]>([
    ["a whole session", saved, saved],
    ["not an object", [saved], null],
    ["null", null, null],
    [
      "verdicts other than keep and reject",
      { ...base, verdicts: { "a.jpg": "keep", "b.jpg": "maybe", "c.jpg": null, "d.jpg": 1, "e.jpg": "reject" } },
      { ...base, verdicts: { "a.jpg": "keep", "e.jpg": "reject" } },
    ],
    ["verdicts that are not an object", { ...base, verdicts: ["keep"] }, base],
    [
      "a flag of a kind this version does not know",
      { ...base, flags: { "a.jpg": { flag: "motion_blur", group: 3, quality: 12.5 }, "b.jpg": { flag: "soft", group: null, quality: 2 } } },
      { ...base, flags: { "a.jpg": { flag: null, group: 3, quality: 12.5 }, "b.jpg": { flag: "soft", group: null, quality: 2 } } },
    ],
    [
      "numbers that are not numbers",
      { ...base, flags: { "a.jpg": { flag: "duplicate", group: "3", quality: "12" }, "b.jpg": { group: 1.5, quality: null } } },
      { ...base, flags: { "a.jpg": { flag: "duplicate", group: null, quality: 0 }, "b.jpg": { flag: null, group: null, quality: 0 } } },
    ],
    [
      "flag entries that are junk",
      { ...base, flags: { "a.jpg": "soft", "b.jpg": null, "c.jpg": [1], "d.jpg": { flag: "exposure", group: 1, quality: 3 } } },
      { ...base, flags: { "d.jpg": { flag: "exposure", group: 1, quality: 3 } } },
    ],
    ["flags that are not an object", { ...base, flags: "soft" }, base],
    ["an empty flags object (a pass that flagged nothing)", { ...base, flags: {} }, { ...base, flags: {} }],
    [
      "a cursor and a time of the wrong type",
      { verdicts: { "a.jpg": "keep" }, cursorName: 3, savedAt: "yesterday" },
      { verdicts: { "a.jpg": "keep" }, cursorName: "", savedAt: 0 },
    ],
    ["nothing but junk", { foo: 1 }, { verdicts: {}, cursorName: "", savedAt: 0 }],
  ])("%s", (_what, stored, expected) => {
    expect(readSavedSession(stored)).toEqual(expected);
    const storage = memoryStorage({ [sessionKey("/a")]: JSON.stringify(stored) });
    expect(storeOver(storage).load("/a")).toEqual(expected);
  });

  it("keeps file names that Object knows as plain names", () => {
    const read = readSavedSession(JSON.parse('{"verdicts":{"__proto__":"keep","constructor":"reject"},"flags":{"__proto__":{"flag":"soft"}}}'));
    expect(Object.getPrototypeOf(read!.verdicts)).toBe(Object.prototype);
    expect(Object.entries(read!.verdicts)).toEqual([
      ["__proto__", "keep"],
      ["constructor", "reject"],
    ]);
    expect(Object.keys(read!.flags!)).toEqual(["__proto__"]);
  });
});

describe("a storage that is full", () => {
  /** A session of `n` photos with a verdict each: 22 characters a photo. */
  const big = (n: number, savedAt = 1): SavedCullSession => ({
    verdicts: Object.fromEntries(Array.from({ length: n }, (_, i) => [`IMG_${String(i).padStart(5, "0")}.CR3`, "keep"])),
    cursorName: "IMG_00000.CR3",
    savedAt,
  });

  it("makes room by dropping the other folders' sessions, oldest first, and no more than it needs", () => {
    // Room for three sessions of 1,000 photos, not four.
    const storage = memoryStorage({}, { quota: 75_000 });
    const store = storeOver(storage);
    for (const path of ["/old", "/middle", "/recent"]) expect(store.save(path, big(1000))).toBe(true);
    expect(json(storage, "pictrail.cull-sessions")).toEqual(["/recent", "/middle", "/old"]);

    expect(store.save("/new", big(1000))).toBe(true);
    expect(json(storage, "pictrail.cull-sessions")).toEqual(["/new", "/recent", "/middle"]);
    expect(store.load("/old")).toBeNull();
    expect(store.load("/middle")).not.toBeNull();
    expect(store.load("/new")).toEqual(big(1000));

    // The current folder's own session growing: the others go before it does.
    expect(store.save("/new", big(2000, 2))).toBe(true);
    expect(json(storage, "pictrail.cull-sessions")).toEqual(["/new", "/recent"]);
    expect(store.load("/new")?.savedAt).toBe(2);
    expect(store.behind("/new")).toBe(false);
  });

  it("marks the folder behind when nothing helps, keeping its older session to be restored with a word", () => {
    const storage = memoryStorage({}, { quota: 60_000 });
    const store = storeOver(storage);
    expect(store.save("/other", big(500))).toBe(true);
    expect(store.save("/shoot", big(1000, 1))).toBe(true);
    expect(store.save("/shoot", big(3000, 2))).toBe(false);
    expect(store.load("/other")).toBeNull(); // gone in the attempt
    expect(store.load("/shoot")?.savedAt).toBe(1);
    expect(store.behind("/shoot")).toBe(true);
    // Saved once more when it fits again: no longer behind.
    expect(store.save("/shoot", big(1500, 3))).toBe(true);
    expect(store.behind("/shoot")).toBe(false);
    expect(storage.getItem("pictrail.cull-sessions-behind")).toBeNull();
  });

  it("deletes the older session when not even the mark fits, so that it is never restored unsaid", () => {
    const storage = memoryStorage({}, { quota: 60_000 });
    const store = storeOver(storage);
    expect(store.save("/shoot", big(1900))).toBe(true);
    const fill = 60_000 - Object.entries(storage.entries()).reduce((sum, [k, v]) => sum + k.length + v.length, 0);
    storage.setItem("pictrail.filler", "x".repeat(fill - "pictrail.filler".length));
    expect(store.save("/shoot", big(2000))).toBe(false);
    expect(store.load("/shoot")).toBeNull();
    expect(store.behind("/shoot")).toBe(false);
  });
});
