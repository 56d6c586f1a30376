// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";

import { WINDOW_EDGE_ATTRIBUTE, followWindowEdge } from "./windowEdge";

function fakeWindow(maximized: boolean) {
  let resized: (() => void) | null = null;
  const unlisten = vi.fn();
  const win = {
    maximized,
    isMaximized: vi.fn(async () => win.maximized),
    onResized: vi.fn(async (handler: () => void) => {
      resized = handler;
      return unlisten;
    }),
    resize(to: boolean) {
      win.maximized = to;
      resized?.();
    },
  };
  return { win, unlisten };
}

describe("followWindowEdge", () => {
  it("marks the root while the window is not maximised, after every resize, until stopped", async () => {
    const root = document.createElement("div");
    const { win, unlisten } = fakeWindow(false);
    const stop = followWindowEdge(win, root);
    await vi.waitFor(() => expect(root.hasAttribute(WINDOW_EDGE_ATTRIBUTE)).toBe(true));
    win.resize(true);
    await vi.waitFor(() => expect(root.hasAttribute(WINDOW_EDGE_ATTRIBUTE)).toBe(false));
    win.resize(false);
    await vi.waitFor(() => expect(root.hasAttribute(WINDOW_EDGE_ATTRIBUTE)).toBe(true));
    stop();
    expect(unlisten).toHaveBeenCalledOnce();
  });

  it("leaves the root alone when the window cannot say", async () => {
    const root = document.createElement("div");
    const win = { isMaximized: vi.fn(() => Promise.reject(new Error("refused"))), onResized: vi.fn(() => Promise.reject(new Error("refused"))) };
    followWindowEdge(win, root);
    await vi.waitFor(() => expect(win.isMaximized).toHaveBeenCalled());
    await Promise.resolve();
    expect(root.hasAttribute(WINDOW_EDGE_ATTRIBUTE)).toBe(false);
  });
});
