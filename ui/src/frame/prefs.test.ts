import { describe, expect, it } from "vitest";

import { DEFAULT_PREFS, createPrefsStore, loadPrefs } from "./prefs";
import { STORAGE_KEYS, memoryStorage } from "../storage/keys";

describe("loading the preferences", () => {
  it.each([
    ["absent", undefined, DEFAULT_PREFS],
    ["one member", '{"peekZoom":3}', { ...DEFAULT_PREFS, peekZoom: 3 }],
    ["broken JSON", '{"peekZoom":', DEFAULT_PREFS],
    ["not an object", "[3]", DEFAULT_PREFS],
    ["null", "null", DEFAULT_PREFS],
    ["a member of a later version", '{"futureThing":1,"autoSuggest":true}', { ...DEFAULT_PREFS, futureThing: 1, autoSuggest: true }],
  ])("%s", (_, stored, expected) => {
    const storage = memoryStorage(stored === undefined ? {} : { [STORAGE_KEYS.prefs]: stored });
    expect(loadPrefs(storage)).toEqual(expected);
  });

  it.each<[string, Record<string, unknown>, Partial<typeof DEFAULT_PREFS>]>([
    ["a list for a switch", { autoSuggest: [] }, { autoSuggest: false }],
    ["a text for a switch", { autoAdvance: "false", rememberFolder: 0 }, { autoAdvance: true, rememberFolder: true }],
    ["null", { verdictButtons: null }, { verdictButtons: true }],
    ["a zoom of another size", { peekZoom: 5 }, { peekZoom: 2 }],
    ["a zoom as a text", { peekZoom: "3" }, { peekZoom: 2 }],
    ["a pane view or strip size this version does not know", { paneView: "grid", stripSize: "xl" }, { paneView: "list", stripSize: "m" }],
    ["a count that is no whole number", { kbVerdicts: "19" }, { kbVerdicts: 0 }],
    ["a count below 0", { kbVerdicts: -3 }, { kbVerdicts: 0 }],
    ["a fractional count", { kbVerdicts: 2.5 }, { kbVerdicts: 0 }],
    ["an object", { stripSize: { size: "l" } }, { stripSize: "m" }],
  ])("a stored value of another type than its default's gives the default: %s", (_, stored, fallback) => {
    const storage = memoryStorage({ [STORAGE_KEYS.prefs]: JSON.stringify({ ...stored, peekZoom: stored.peekZoom ?? 3, futureThing: [1] }) });
    expect(loadPrefs(storage)).toEqual({ ...DEFAULT_PREFS, peekZoom: 3, ...fallback, futureThing: [1] });
  });

  it("gives the defaults when storage is unavailable", () => {
    expect(loadPrefs(null)).toEqual(DEFAULT_PREFS);
  });
});

describe("prefsStore", () => {
  it("writes the whole object, unknown members kept, and tells subscribers in order", () => {
    const storage = memoryStorage({ [STORAGE_KEYS.prefs]: '{"futureThing":"x","peekZoom":3}' });
    const store = createPrefsStore({ storage });
    const before = store.get();
    expect(store.get()).toBe(before); // the same object until a change
    const told: string[] = [];
    store.subscribe(() => told.push(`first ${store.get().stripSize}`));
    const off = store.subscribe(() => told.push("second"));
    store.subscribe(() => told.push("third"));
    store.set({ stripSize: "l" });
    off();
    store.set({ autoAdvance: false });
    expect(told).toEqual(["first l", "second", "third", "first l", "third"]);
    expect(store.get()).not.toBe(before);
    expect(JSON.parse(storage.entries()[STORAGE_KEYS.prefs]!)).toEqual({
      ...DEFAULT_PREFS,
      futureThing: "x",
      peekZoom: 3,
      stripSize: "l",
      autoAdvance: false,
    });
  });

  it("keeps a change in memory when storage refuses it", () => {
    const storage = { ...memoryStorage(), setItem: () => { throw new Error("full"); } };
    const store = createPrefsStore({ storage });
    store.set({ kbVerdicts: 4 });
    expect(store.get().kbVerdicts).toBe(4);
  });
});
