import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { setFitArea } from "./fitted";
import { createNeighbourPreloader, loadImage, neighbourUrls, warmFirstFrames } from "./preload";
import { makePhotos } from "../test/photos";

const photos = makePhotos(30, { 3: { error: "unreadable" } });

describe("neighbourUrls", () => {
  it.each([
    [5, [6, 4, 7]],
    [0, [1, 2]],
    [29, [28]],
    [2, [1, 4]], // photo 3 cannot be read
  ])("around %i asks for photos %j in that order", (cursor, indices) => {
    expect(neighbourUrls(photos, cursor)).toEqual(indices.map((i) => photos[i]!.displayUrl));
  });
});

describe("createNeighbourPreloader", () => {
  beforeEach(() => vi.useFakeTimers());

  it("asks 60 ms after the last change, only for where the cursor rests", () => {
    const load = vi.fn();
    const preloader = createNeighbourPreloader(load);
    preloader.schedule(photos, 5);
    vi.advanceTimersByTime(59);
    preloader.schedule(photos, 6);
    vi.advanceTimersByTime(59);
    expect(load).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(load.mock.calls.map(([url]) => url)).toEqual(neighbourUrls(photos, 6));
    preloader.schedule(photos, 9);
    preloader.cancel();
    vi.advanceTimersByTime(100);
    expect(load).toHaveBeenCalledTimes(3);
  });
});

describe("warmFirstFrames", () => {
  const requested: string[] = [];
  let pending: Map<string, () => void>;

  beforeEach(() => {
    requested.length = 0;
    pending = new Map();
    vi.useFakeTimers();
    vi.stubGlobal(
      "Image",
      class {
        decoding = "";
        src = "";
        naturalWidth = 1600;
        naturalHeight = 1067;
        decode() {
          requested.push(this.src);
          // A broken picture counts as done, like a decoded one.
          if (this.src.includes("/7?")) return Promise.reject(new Error("EncodingError"));
          return new Promise<void>((resolve) => pending.set(this.src, resolve));
        }
      },
    );
  });
  afterEach(() => vi.unstubAllGlobals());

  it("waits for the first display preview and 24 thumbnails, and asks for nothing more", async () => {
    let done = false;
    const warm = warmFirstFrames(photos).then(() => (done = true));
    expect(requested).toEqual([photos[0]!.displayUrl, ...photos.slice(0, 24).map((p) => p.thumbUrl)]);
    for (const [url, resolve] of pending) if (url !== photos[23]!.thumbUrl) resolve();
    await vi.advanceTimersByTimeAsync(0);
    expect(done).toBe(false);
    pending.get(photos[23]!.thumbUrl)!();
    await warm;
    expect(requested.slice(25)).toEqual([]);
  });

  it("waits for no fitted copy; a display preview asked for later gets its own, the thumbnails none", async () => {
    setFitArea(1200, 700, 1);
    const fitted: string[] = [];
    vi.stubGlobal("createImageBitmap", (img: { src: string }, options: { resizeWidth: number }) => {
      fitted.push(img.src);
      return Promise.resolve({ width: options.resizeWidth, close() {} });
    });
    const warm = warmFirstFrames(photos.slice(0, 2));
    for (const resolve of pending.values()) resolve();
    await warm;
    expect(fitted).toEqual([]);
    expect(requested).toEqual([photos[0]!.displayUrl, photos[0]!.thumbUrl, photos[1]!.thumbUrl]);
    void loadImage(photos[1]!.displayUrl);
    pending.get(photos[1]!.displayUrl)!();
    await vi.advanceTimersByTimeAsync(0);
    expect(fitted).toEqual([photos[1]!.displayUrl]);
  });

  it("waits 6,000 ms at most, and not at all for an empty list", async () => {
    let done = false;
    const warm = warmFirstFrames(photos).then(() => (done = true));
    await vi.advanceTimersByTimeAsync(5999);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await warm;
    expect(done).toBe(true);
    await expect(warmFirstFrames([])).resolves.toBeUndefined();
  });
});
