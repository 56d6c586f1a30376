import { describe, expect, it } from "vitest";

import { cullReducer, initialCullState } from "./cullSession";
import {
  buildSavedSession,
  createSessionStore,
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

  it("skips a write that fails, without remembering the folder and without throwing", () => {
    const storage = memoryStorage();
    const full = (refused: (key: string) => boolean): StorageLike => ({
      ...storage,
      setItem: (key, value) => {
        if (refused(key)) throw new Error("QuotaExceededError");
        storage.setItem(key, value);
      },
    });
    storeOver(full((key) => key.startsWith("pictrail.cull-session:"))).save("/full", saved);
    expect(storage.entries()).toEqual({});
    storeOver(full((key) => key === "pictrail.cull-sessions")).save("/full", saved);
    expect(json(storage, sessionKey("/full"))).toEqual(saved);
    expect(json(storage, "pictrail.cull-sessions")).toBeUndefined();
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

  it("builds what is saved: verdicts by name, the cursor's name, flags only once the pass is done", () => {
    let state = cullReducer(initialCullState, { type: "loaded", photos, verdicts: { 0: "keep", 1: null, 2: "reject" } });
    state = cullReducer(state, { type: "goto", index: 3 });
    expect(buildSavedSession(state, 42)).toEqual({
      verdicts: { "IMG_0000.jpg": "keep", "IMG_0002.jpg": "reject" },
      cursorName: "IMG_0003.jpg",
      savedAt: 42,
    });
    state = cullReducer(state, { type: "cullDone", results: [{ id: "1", flag: "soft", group: 2, quality: 7.5 }] });
    expect(buildSavedSession(state, 43).flags).toEqual({
      "IMG_0000.jpg": { flag: null, group: null, quality: 0 },
      "IMG_0001.jpg": { flag: "soft", group: 2, quality: 7.5 },
      "IMG_0002.jpg": { flag: null, group: null, quality: 0 },
      "IMG_0003.jpg": { flag: null, group: null, quality: 0 },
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
