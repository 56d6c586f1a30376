import { describe, expect, it } from "vitest";

import { createRecentFolderStore, recentSummaries, type RecentFolder } from "./recentFolders";
import { memoryStorage, type StorageLike } from "../storage/keys";

const stored = (storage: ReturnType<typeof memoryStorage>): unknown => JSON.parse(storage.entries()["pictrail.bins"] ?? "null");
const folder = (i: number, count = 10): RecentFolder => ({ path: `/shoots/${i}`, name: String(i), count });

describe("recent folders", () => {
  it("reads the stored list once and puts an opened folder first, one entry per path", () => {
    const storage = memoryStorage({ "pictrail.bins": JSON.stringify([folder(1), folder(2), folder(3)]) });
    const store = createRecentFolderStore({ storage });
    expect(store.getSnapshot()).toEqual([folder(1), folder(2), folder(3)]);
    storage.setItem("pictrail.bins", "[]"); // not read again
    const seen: number[] = [];
    store.subscribe(() => seen.push(store.getSnapshot().length));
    store.opened(folder(2, 250));
    expect(store.getSnapshot()).toEqual([folder(2, 250), folder(1), folder(3)]);
    expect(stored(storage)).toEqual([folder(2, 250), folder(1), folder(3)]);
    expect(seen).toEqual([3]);
  });

  it("keeps every folder in memory and writes the first ten", () => {
    const storage = memoryStorage();
    const store = createRecentFolderStore({ storage });
    for (let i = 0; i < 12; i++) store.opened(folder(i));
    expect(store.getSnapshot()).toHaveLength(12);
    expect(stored(storage)).toEqual(Array.from({ length: 10 }, (_, k) => folder(11 - k)));
  });

  it("forgets a folder, and leaves the list alone for one it does not hold", () => {
    const storage = memoryStorage({ "pictrail.bins": JSON.stringify([folder(1), folder(2)]) });
    const store = createRecentFolderStore({ storage });
    const before = store.getSnapshot();
    store.forget("/elsewhere");
    expect(store.getSnapshot()).toBe(before);
    store.forget("/shoots/1");
    expect(store.getSnapshot()).toEqual([folder(2)]);
    expect(stored(storage)).toEqual([folder(2)]);
  });

  it.each([
    ["unreadable", "[{", []],
    ["not a list", '{"path":"/x"}', []],
    ["a list with broken entries", JSON.stringify([folder(1), { path: 3 }, null, "x"]), [folder(1)]],
  ])("takes a stored list that is %s as what it can read", (_what, text, expected) => {
    const store = createRecentFolderStore({ storage: memoryStorage({ "pictrail.bins": text }) });
    expect(store.getSnapshot()).toEqual(expected);
  });

  it("works from memory when storage refuses reads and writes", () => {
    const refuse = () => {
      throw new Error("SecurityError");
    };
    const storage: StorageLike = { getItem: refuse, setItem: refuse, removeItem: refuse };
    const store = createRecentFolderStore({ storage });
    expect(store.getSnapshot()).toEqual([]);
    store.opened(folder(1));
    expect(store.getSnapshot()).toEqual([folder(1)]);
  });

  it("sums up the first four with the keeps and rejects of their saved sessions", () => {
    const sessions: Record<string, { verdicts: Record<string, "keep" | "reject"> }> = {
      "/shoots/1": { verdicts: { a: "keep", b: "reject", c: "keep" } },
    };
    const load = (path: string) => (sessions[path] ? { ...sessions[path], cursorName: "", savedAt: 0 } : null);
    const summaries = recentSummaries([1, 2, 3, 4, 5].map((i) => folder(i)), load);
    expect(summaries).toEqual([
      { ...folder(1), kept: 2, rejected: 1 },
      { ...folder(2), kept: 0, rejected: 0 },
      { ...folder(3), kept: 0, rejected: 0 },
      { ...folder(4), kept: 0, rejected: 0 },
    ]);
  });
});
