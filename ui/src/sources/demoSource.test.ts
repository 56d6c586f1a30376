import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { DEMO_FOLDER_NAME, DEMO_SAMPLES, createDemoSource, seededRandom } from "./demoSource";
import type { SuggestionResult } from "./types";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

/** Runs a call of the source to its end under fake timers; gives its result and the time it took. */
async function settle<T>(promise: Promise<T>): Promise<{ value: T; ms: number }> {
  const start = Date.now();
  let done = false;
  let value: T | undefined;
  void promise.then((v) => {
    done = true;
    value = v;
  });
  while (!done) await vi.advanceTimersToNextTimerAsync();
  return { value: value as T, ms: Date.now() - start };
}

describe("seededRandom", () => {
  it("follows the 32-bit congruential recurrence exactly, far past where doubles lose bits", () => {
    const random = seededRandom(4294967295);
    let x = 4294967295n;
    for (let i = 0; i < 2000; i++) {
      x = (x * 1664525n + 1013904223n) % 4294967296n;
      expect(random()).toBe(Number(x) / 4294967295);
    }
  });

  it("gives the same sequence for the same seed", () => {
    const a = seededRandom(7);
    const b = seededRandom(7);
    expect(Array.from({ length: 5 }, a)).toEqual(Array.from({ length: 5 }, b));
  });
});

describe("DemoSource", () => {
  it("opens the 48-photo shoot after 1,500 ms, naming it first", async () => {
    const names: string[] = [];
    const { value: folder, ms } = await settle(createDemoSource(48).openFolder((name) => names.push(name)));
    expect(names).toEqual([DEMO_FOLDER_NAME]);
    expect(ms).toBe(1500);
    expect(folder?.name).toBe(DEMO_FOLDER_NAME);
    expect(folder?.path.startsWith("~/Pictures/")).toBe(true);
    const photos = folder!.photos;
    expect(photos).toHaveLength(48);
    expect(photos[0]).toEqual({
      id: "p0",
      name: "DSC04200.ARW",
      thumbUrl: "/samples/veil.jpg",
      displayUrl: "/samples/veil.jpg",
      aspect: 0.67,
      flag: null,
      group: null,
      quality: 916, // 200 + 3000 × the first draw of seed 7, rounded
      camera: "Sony ILCE-7M3",
      error: null,
    });
    expect(photos[1]?.quality).toBe(2940);
    expect(photos[47]?.name).toBe("DSC04247.ARW");
    // Photo i shows sample i mod 13.
    expect(photos[13]?.thumbUrl).toBe("/samples/veil.jpg");
    expect(photos[25]?.displayUrl).toBe("/samples/" + DEMO_SAMPLES[12]!.file);
    expect(photos[25]?.aspect).toBe(1.5);
  });

  it("opens the same shoot by path, without a name callback", async () => {
    const source = createDemoSource(48);
    const byPicker = await settle(source.openFolder());
    const byPath = await settle(source.openPath("/anything"));
    expect(byPath.value).toEqual(byPicker.value);
    expect(byPath.ms).toBe(1500);
  });

  it("reports the pass at 0, 4, … 48 and 48 again, 90 ms apart, with the same suggestions every run", async () => {
    const source = createDemoSource(48);
    const reports: Array<[number, number, number]> = [];
    const start = Date.now();
    const { value: results, ms } = await settle(
      source.runCull((done, total) => reports.push([done, total, Date.now() - start])),
    );
    expect(reports).toEqual([
      ...Array.from({ length: 13 }, (_, k) => [4 * k, 48, 90 * k] as [number, number, number]),
      [48, 48, 1170],
    ]);
    expect(ms).toBe(1170);

    const flagged = Object.fromEntries(results.filter((r) => r.flag !== null).map((r) => [r.id, r.flag]));
    expect(flagged).toEqual({
      p1: "duplicate", p7: "duplicate", p8: "exposure", p13: "duplicate", p15: "eyes_closed",
      p19: "duplicate", p21: "soft", p25: "duplicate", p26: "eyes_closed", p31: "duplicate",
      p32: "soft", p35: "soft", p36: "soft", p37: "duplicate", p43: "duplicate", p47: "eyes_closed",
    });
    // Eight pairs: photos 6k and 6k + 1 form group k + 1.
    const groups = results.filter((r) => r.group !== null).map((r) => [r.id, r.group]);
    expect(groups).toEqual(Array.from({ length: 16 }, (_, j) => ["p" + (6 * (j >> 1) + (j & 1)), (j >> 1) + 1]));
    expect(results[0]).toEqual({ id: "p0", flag: null, group: 1, quality: 464 });
    expect(results[1]).toEqual({ id: "p1", flag: "duplicate", group: 1, quality: 868 });

    const again = await settle(source.runCull(() => {}));
    expect(again.value).toEqual(results);
  });

  it.each([
    [5, [0, 1, 2, 3, 4, 5, 5]],
    [30, [0, 3, 6, 9, 12, 15, 18, 21, 24, 27, 30, 30]],
    [13, [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 13]],
    [0, [0, 0]],
  ])("over %i photos reports %j", async (count, expected) => {
    const reports: number[] = [];
    const { value } = await settle(createDemoSource(count).runCull((done) => reports.push(done)));
    expect(reports).toEqual(expected);
    expect(value).toHaveLength(count);
  });

  it("gives a lone last photo of a six the group before it, as the pairing rule says", async () => {
    const { value } = await settle(createDemoSource(7).runCull(() => {}));
    expect(value.map((r: SuggestionResult) => r.group)).toEqual([1, 1, null, null, null, null, 1]);
  });

  it("sends in steps of 140 ms, from 0 to n, and never fails", async () => {
    const reports: Array<[number, number]> = [];
    const { value, ms } = await settle(
      createDemoSource(48).sendKeepers(["p1", "p4", "p9"], "g1", (done, total) => reports.push([done, total])),
    );
    expect(reports).toEqual([[0, 3], [1, 3], [2, 3], [3, 3]]);
    expect(ms).toBe(560);
    expect(value).toEqual({ failures: 0, total: 3 });
  });

  it("has neither drop nor focus", () => {
    const source = createDemoSource(48);
    expect(source.onDrop).toBeUndefined();
    expect(source.focus).toBeUndefined();
  });
});
