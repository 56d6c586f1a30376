import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { createToastQueue, type ToastQueue } from "./toasts";

let queue: ToastQueue;
beforeEach(() => {
  vi.useFakeTimers();
  queue = createToastQueue();
});
afterEach(() => queue.dispose());

const ids = () => queue.getSnapshot().map((t) => [t.id, t.leaving]);

describe("the toast queue", () => {
  it("fills in the defaults", () => {
    queue.toast({ title: "a" });
    queue.toast({ title: "b", action: { label: "Undo", onClick: () => {} } });
    queue.toast({ title: "c", tone: "error", duration: 0 });
    expect(queue.getSnapshot().map((t) => [t.id, t.tone, t.duration])).toEqual([
      [1, "info", 4200],
      [2, "info", 7000],
      [3, "error", 0],
    ]);
  });

  it("keeps three: the fourth pushes the first out at once; the rest leave in 160 ms when their time is up", () => {
    for (const title of ["a", "b", "c", "d"]) queue.toast({ title });
    expect(ids()).toEqual([[2, false], [3, false], [4, false]]);
    vi.advanceTimersByTime(4199);
    expect(ids()).toEqual([[2, false], [3, false], [4, false]]);
    vi.advanceTimersByTime(1);
    expect(ids()).toEqual([[2, true], [3, true], [4, true]]);
    vi.advanceTimersByTime(159);
    expect(ids()).toHaveLength(3);
    vi.advanceTimersByTime(1);
    expect(ids()).toEqual([]);
  });

  it("keeps a toast of duration 0 until dismissed; ids keep rising", () => {
    const id = queue.toast({ title: "stays", duration: 0 });
    vi.advanceTimersByTime(60_000);
    expect(ids()).toEqual([[id, false]]);
    queue.dismiss(id);
    queue.dismiss(id); // a second dismiss while leaving changes nothing
    vi.advanceTimersByTime(160);
    expect(ids()).toEqual([]);
    queue.dismiss(id); // no longer shown: left alone
    expect(queue.toast({ title: "next" })).toBe(id + 1);
  });

  it("changes a toast in place with its time counted again, but brings back none that is leaving or gone", () => {
    const id = queue.toast({ title: "offer", action: { label: "Go", onClick: () => {} } });
    const other = queue.toast({ title: "other", duration: 0 });
    vi.advanceTimersByTime(6000);
    expect(queue.update(id, { title: "running", busy: true, duration: 0 })).toBe(true);
    const snapshot = () => queue.getSnapshot().map((t) => [t.id, t.title, t.busy ?? false, t.action?.label, t.leaving]);
    expect(snapshot()).toEqual([[id, "running", true, undefined, false], [other, "other", false, undefined, false]]);
    vi.advanceTimersByTime(60_000); // duration 0 now: it stays
    expect(queue.update(id, { title: "again" })).toBe(true);
    vi.advanceTimersByTime(4199);
    expect(snapshot()[0]).toEqual([id, "again", false, undefined, false]);
    vi.advanceTimersByTime(1);
    expect(queue.update(id, { title: "too late" })).toBe(false); // leaving
    vi.advanceTimersByTime(160);
    expect(queue.update(id, { title: "too late" })).toBe(false); // gone
    expect(snapshot()).toEqual([[other, "other", false, undefined, false]]);
  });

  it("tells subscribers of every change", () => {
    const seen: number[] = [];
    const off = queue.subscribe(() => seen.push(queue.getSnapshot().length));
    const id = queue.toast({ title: "a", duration: 0 });
    queue.dismiss(id);
    vi.advanceTimersByTime(160);
    off();
    queue.toast({ title: "b" });
    expect(seen).toEqual([1, 1, 0]);
  });
});
