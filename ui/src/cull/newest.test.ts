import { describe, expect, it } from "vitest";

import { newestMap } from "./newest";

describe("newestMap", () => {
  it("keeps the newest entries, a taken one counting as new, and lets each one that goes be released once", () => {
    const released: string[] = [];
    const map = newestMap<string, string>(2, (value) => released.push(value));
    map.set("a", "A1");
    map.set("b", "B");
    expect(map.take("a")).toBe("A1"); // "b" is now the oldest
    map.set("c", "C");
    expect([map.get("a"), map.get("b"), map.get("c")]).toEqual(["A1", undefined, "C"]);
    map.set("a", "A2"); // replaced
    map.set("a", "A2"); // the same value again: nothing goes
    map.delete("c"); // the caller keeps it
    map.set("d", "D");
    map.clear();
    expect(released).toEqual(["B", "A1", "A2", "D"]);
    expect(map.size).toBe(0);
    expect(map.take("a")).toBeUndefined();
  });
});
