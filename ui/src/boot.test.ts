import { describe, expect, it, vi } from "vitest";

import { revealWindow } from "./boot";

describe("revealWindow", () => {
  it("shows, then focuses", async () => {
    const calls: string[] = [];
    const win = {
      show: vi.fn(async () => void calls.push("show")),
      setFocus: vi.fn(async () => void calls.push("focus")),
    };
    await expect(revealWindow(async () => win)).resolves.toBe(true);
    expect(calls).toEqual(["show", "focus"]);
  });

  it("does not focus a window it could not show, and never throws", async () => {
    const win = { show: vi.fn(async () => Promise.reject("refused")), setFocus: vi.fn(async () => {}) };
    await expect(revealWindow(async () => win)).resolves.toBe(false);
    expect(win.setFocus).not.toHaveBeenCalled();
    await expect(revealWindow(async () => Promise.reject(new Error("no shell")))).resolves.toBe(false);
  });

  it("counts a window as shown when only the focus fails", async () => {
    const win = { show: vi.fn(async () => {}), setFocus: vi.fn(async () => Promise.reject("no focus")) };
    await expect(revealWindow(async () => win)).resolves.toBe(true);
  });
});
