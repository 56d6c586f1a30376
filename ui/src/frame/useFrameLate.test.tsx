// @vitest-environment jsdom
import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { useFrameLate } from "./useFrameLate";

// Frames run by hand: each runs the animation-frame callbacks queued, then the frame counts as painted once
// the messages posted from them have been handled.
let callbacks: FrameRequestCallback[] = [];
async function frame() {
  const now = callbacks;
  callbacks = [];
  await act(async () => {
    now.forEach((callback) => callback(performance.now()));
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
}

beforeEach(() => {
  callbacks = [];
  vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) => callbacks.push(callback));
});
afterEach(() => vi.unstubAllGlobals());

const newList = (shown: { list: string }, value: { list: string }) => shown.list !== value.list;

describe("useFrameLate", () => {
  it("gives a change once the frame after it has been painted, and the last of several changes once", async () => {
    const { result, rerender } = renderHook(({ value }) => useFrameLate(value, newList), {
      initialProps: { value: { list: "a", cursor: 0 } },
    });
    const first = result.current;
    rerender({ value: { list: "a", cursor: 1 } });
    expect(result.current).toBe(first);
    const last = { list: "a", cursor: 2 };
    rerender({ value: last });
    expect(result.current).toBe(first);
    await frame();
    expect(result.current).toBe(last);
    expect(callbacks).toHaveLength(0); // nothing more to draw
  });

  it("gives at once a change that must not show late, and every change where nothing is to be late", () => {
    for (const [late, value] of [
      [true, { list: "b", cursor: 0 }],
      [false, { list: "a", cursor: 1 }],
    ] as const) {
      const { result, rerender } = renderHook(({ value }) => useFrameLate(value, newList, late), {
        initialProps: { value: { list: "a", cursor: 0 } },
      });
      rerender({ value });
      expect(result.current).toBe(value);
    }
  });
});
