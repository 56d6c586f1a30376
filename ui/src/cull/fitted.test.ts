import { describe, expect, it, vi } from "vitest";

import { fittedBitmap, fittedSize, prepareFitted, setFitArea } from "./fitted";

describe("fittedSize", () => {
  it.each([
    // area width, height, scale, aspect: device size
    [1000, 600, 1, 1.5, { width: 900, height: 600 }],
    [1000, 600, 1, 2, { width: 1000, height: 500 }],
    [1000, 600, 2, 1.5, { width: 1800, height: 1200 }],
    [1000, 600, 1, 2 / 3, { width: 400, height: 600 }],
  ])("fits %s x %s at %s to aspect %s", (width, height, scale, aspect, size) => {
    setFitArea(width, height, scale);
    expect(fittedSize(aspect)).toEqual(size);
  });

  it("has no size for a picture without a shape", () => {
    setFitArea(1000, 600, 1);
    expect(fittedSize(0)).toBeNull();
    expect(fittedSize(Number.NaN)).toBeNull();
  });
});

describe("prepareFitted", () => {
  it("resamples nothing, and waits for no frame, before the viewer has set a fit area (a composited page)", async () => {
    vi.resetModules();
    const fresh = await import("./fitted");
    const frames: FrameRequestCallback[] = [];
    const resample = vi.fn();
    vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) => frames.push(callback));
    vi.stubGlobal("createImageBitmap", resample);
    try {
      await fresh.prepareFitted("d/1", { naturalWidth: 1600, naturalHeight: 1067 } as HTMLImageElement);
      expect(frames).toEqual([]);
      expect(resample).not.toHaveBeenCalled();
      expect(fresh.fittedBitmap("d/1", 900, 600)).toBeUndefined();
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it("resamples once the frame under way has been painted, once for callers at the same time", async () => {
    setFitArea(1000, 600, 1);
    const frames: FrameRequestCallback[] = [];
    const resampled: ImageBitmapOptions[] = [];
    vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) => frames.push(callback));
    vi.stubGlobal("createImageBitmap", async (_img: unknown, options: ImageBitmapOptions) => {
      resampled.push(options);
      return { width: options.resizeWidth, height: options.resizeHeight, close() {} };
    });
    try {
      const img = { naturalWidth: 1600, naturalHeight: 1067 } as HTMLImageElement;
      const calls = [prepareFitted("d/1", img), prepareFitted("d/1", img)];
      await new Promise((resolve) => setTimeout(resolve, 0));
      expect(resampled).toEqual([]);

      for (const frame of frames.splice(0)) frame(0);
      await Promise.all(calls);
      expect(resampled).toEqual([{ resizeWidth: 900, resizeHeight: 600, resizeQuality: "high" }]);
      expect(fittedBitmap("d/1", 900, 600)).toBeDefined();
    } finally {
      vi.unstubAllGlobals();
    }
  });
});
