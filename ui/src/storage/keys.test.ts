// The storage keys: one table for the whole page, the same keys in the pre-paint script, guarded access.
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";

import { STORAGE_KEYS, memoryStorage, readJson, readText, removeKey, writeJson, writeText } from "./keys";

const src = new URL("..", import.meta.url).pathname;
const html = readFileSync(new URL("../../index.html", import.meta.url), "utf8");

function sourceFiles(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sourceFiles(path);
    return /\.(ts|tsx)$/.test(name) && !/\.test\.tsx?$/.test(name) ? [path] : [];
  });
}

describe("storage keys", () => {
  it("all start with the prefix", () => {
    for (const key of Object.values(STORAGE_KEYS)) expect(key).toMatch(/^pictrail\./);
  });

  it("are the ones the pre-paint script reads, and it reads no other", () => {
    const prePaint = /<script>([\s\S]*?)<\/script>/.exec(html)?.[1] ?? "";
    const used = [...prePaint.matchAll(/"(pictrail\.[^"]*)"/g)].map((m) => m[1]);
    expect(used.sort()).toEqual([STORAGE_KEYS.prefs, STORAGE_KEYS.theme].sort());
  });

  it("are written out nowhere but in this table", () => {
    const own = join(src, "storage", "keys.ts");
    const offenders = sourceFiles(src).filter((path) => path !== own && /["'`]pictrail\./.test(readFileSync(path, "utf8")));
    expect(offenders).toEqual([]);
  });
});

describe("guarded storage", () => {
  const broken = {
    getItem: () => {
      throw new Error("SecurityError");
    },
    setItem: () => {
      throw new Error("QuotaExceededError");
    },
    removeItem: () => {
      throw new Error("SecurityError");
    },
  };

  it("reads nothing and writes nothing when storage refuses, without throwing", () => {
    expect(readText(STORAGE_KEYS.theme, broken)).toBeNull();
    expect(readJson(STORAGE_KEYS.prefs, broken)).toBeUndefined();
    expect(writeText(STORAGE_KEYS.theme, "dark", broken)).toBe(false);
    expect(writeJson(STORAGE_KEYS.prefs, {}, broken)).toBe(false);
    expect(() => removeKey(STORAGE_KEYS.key, broken)).not.toThrow();
    expect(readText(STORAGE_KEYS.theme, null)).toBeNull();
  });

  it("round-trips JSON and gives undefined for what is not JSON", () => {
    const storage = memoryStorage({ [STORAGE_KEYS.bins]: "[1," });
    expect(readJson(STORAGE_KEYS.bins, storage)).toBeUndefined();
    expect(writeJson(STORAGE_KEYS.bins, [{ path: "/a" }], storage)).toBe(true);
    expect(readJson(STORAGE_KEYS.bins, storage)).toEqual([{ path: "/a" }]);
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    expect(writeJson(STORAGE_KEYS.bins, cyclic, storage)).toBe(false);
  });
});
