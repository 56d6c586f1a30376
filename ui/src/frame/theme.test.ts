import { describe, expect, it } from "vitest";

import { applyTheme, readTheme } from "./theme";
import { STORAGE_KEYS, memoryStorage } from "../storage/keys";

function fakeRoot() {
  const attributes = new Map<string, string>();
  return {
    attributes,
    setAttribute: (name: string, value: string) => void attributes.set(name, value),
    removeAttribute: (name: string) => void attributes.delete(name),
  } as unknown as Element & { attributes: Map<string, string> };
}

describe("theme", () => {
  it.each([
    [undefined, "light"],
    ["light", "light"],
    ["dark", "dark"],
    ["system", "system"],
    ["blue", "light"],
    ["Dark", "light"],
  ])("stored %s reads as %s", (stored, theme) => {
    const storage = memoryStorage(stored === undefined ? {} : { [STORAGE_KEYS.theme]: stored });
    expect(readTheme(storage)).toBe(theme);
  });

  it("reads light when storage is unavailable", () => {
    expect(readTheme(null)).toBe("light");
  });

  it("applies as the root's data-theme; system removes it", () => {
    const root = fakeRoot();
    applyTheme("dark", root);
    expect(root.attributes.get("data-theme")).toBe("dark");
    applyTheme("system", root);
    expect(root.attributes.has("data-theme")).toBe(false);
    applyTheme("light", root);
    expect(root.attributes.get("data-theme")).toBe("light");
  });
});
