// @vitest-environment jsdom
// The filmstrip as assistive technology and a user meet it; scrolling, fades and lazy loading are tested in
// the real web engine.
import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";

import { Filmstrip } from "./Filmstrip";
import { demoPhotos, demoSuggestions } from "../sources/demoSource";
import { makePhotos } from "../test/photos";

const photos = makePhotos(6, {
  1: { group: 5 },
  2: { group: 5, flag: "duplicate" },
  4: { flag: "soft" },
});

describe("Filmstrip", () => {
  it("lists the visible photos by name and verdict, bursts framed, the current one marked", async () => {
    const onPick = vi.fn();
    render(<Filmstrip photos={photos} visible={[0, 1, 2, 4, 5]} cursor={2} verdicts={{ 0: "keep", 4: "reject", 5: null }} onPick={onPick} />);
    const strip = screen.getByRole("listbox", { name: "Filmstrip" });
    const options = within(strip).getAllByRole("option");
    expect(options.map((o) => o.getAttribute("aria-label"))).toEqual([
      "IMG_0000.jpg, keep",
      "IMG_0001.jpg",
      "IMG_0002.jpg",
      "IMG_0004.jpg, reject",
      "IMG_0005.jpg",
    ]);
    expect(options.map((o) => o.getAttribute("aria-current"))).toEqual([null, null, "true", null, null]);
    expect(options[2]!.className).toBe("thumb current");
    expect(options[3]!.className).toBe("thumb reject");
    expect(options.every((o) => o.tabIndex === -1)).toBe(true);
    expect(options[3]!.getAttribute("data-tip")).toBe("IMG_0004.jpg (Soft)");
    expect(options[3]!.querySelector(".fdot.soft")).not.toBeNull();
    expect(options[0]!.querySelector(".vmark.keep")).not.toBeNull();

    const burst = within(strip).getByRole("group", { name: "Burst 5: 2 frames" });
    expect(within(burst).getAllByRole("option")).toEqual([options[1], options[2]]);
    expect(burst.querySelector(".burst-label")?.textContent).toBe("2");

    await userEvent.click(options[3]!);
    expect(onPick).toHaveBeenCalledWith(4);
  });

  it("shows each verdict as it is given or taken back, in a burst or alone", () => {
    // The same photos and the same callback each time, as the view passes them: only the verdicts change.
    const visible = [0, 1, 2, 4, 5];
    const onPick = () => {};
    const strip = (verdicts: Record<string, "keep" | "reject" | null>) => (
      <Filmstrip photos={photos} visible={visible} cursor={0} verdicts={verdicts} onPick={onPick} />
    );
    const { rerender } = render(strip({ 0: "keep" }));
    for (const [verdicts, labels] of [
      [{ 0: "keep", 2: "reject" }, ["IMG_0000.jpg, keep", "IMG_0001.jpg", "IMG_0002.jpg, reject", "IMG_0004.jpg", "IMG_0005.jpg"]],
      [{ 0: "keep", 2: "reject", 5: "keep" }, ["IMG_0000.jpg, keep", "IMG_0001.jpg", "IMG_0002.jpg, reject", "IMG_0004.jpg", "IMG_0005.jpg, keep"]],
      [{ 2: "reject", 5: "keep" }, ["IMG_0000.jpg", "IMG_0001.jpg", "IMG_0002.jpg, reject", "IMG_0004.jpg", "IMG_0005.jpg, keep"]],
    ] as const) {
      rerender(strip({ ...verdicts }));
      expect(screen.getAllByRole("option").map((o) => o.getAttribute("aria-label"))).toEqual(labels);
    }
  });

  it("loads at once the thumbnails near the current one, the others as they come into view, and fades each in once it has loaded", () => {
    const many = makePhotos(40);
    const { rerender } = render(<Filmstrip photos={many} visible={many.map((_, i) => i)} cursor={0} verdicts={{}} onPick={() => {}} />);
    // Of the thumbnails drawn, those twelve places or fewer either side of the current one.
    const eager = () =>
      screen
        .getAllByRole("option")
        .filter((o) => o.querySelector("img")!.getAttribute("loading") === "eager")
        .map((o) => Number(o.dataset.index));
    const drawn = () => screen.getAllByRole("option").map((o) => Number(o.dataset.index));
    expect(drawn().length).toBeGreaterThan(13);
    expect(eager()).toEqual(drawn().filter((i) => i <= 12));
    rerender(<Filmstrip photos={many} visible={many.map((_, i) => i)} cursor={14} verdicts={{}} onPick={() => {}} />);
    expect(eager()).toEqual(drawn().filter((i) => i >= 2 && i <= 26));
    expect(drawn()).toContain(1);

    rerender(<Filmstrip photos={photos} visible={[0]} cursor={0} verdicts={{}} onPick={() => {}} />);
    const img = screen.getByRole("option").querySelector("img")!;
    expect(img.getAttribute("decoding")).toBe("async");
    expect(img.classList.contains("is-loaded")).toBe(false);
    img.dispatchEvent(new Event("load"));
    expect(img.classList.contains("is-loaded")).toBe(true);
  });

  it("shimmers only the waiting thumbnails in the strip's view, and stops watching one once it has loaded", () => {
    const watched = new Set<Element>();
    let report: (entries: { target: Element; isIntersecting: boolean }[]) => void = () => {};
    const disconnect = vi.fn();
    vi.stubGlobal(
      "IntersectionObserver",
      class {
        constructor(callback: typeof report) {
          report = callback;
        }
        observe = (target: Element) => void watched.add(target);
        unobserve = (target: Element) => void watched.delete(target);
        disconnect = disconnect;
      },
    );
    try {
      const { unmount } = render(<Filmstrip photos={photos} visible={[0, 3]} cursor={0} verdicts={{}} onPick={() => {}} />);
      const [inView, beyond] = screen.getAllByRole("option") as [HTMLElement, HTMLElement];
      expect([...watched]).toEqual([inView, beyond]);
      const seen = () => [inView, beyond].map((thumb) => thumb.hasAttribute("data-seen"));
      expect(seen()).toEqual([false, false]);

      report([
        { target: inView, isIntersecting: true },
        { target: beyond, isIntersecting: false },
      ]);
      expect(seen()).toEqual([true, false]);
      report([
        { target: inView, isIntersecting: false },
        { target: beyond, isIntersecting: true },
      ]);
      expect(seen()).toEqual([false, true]);

      beyond.querySelector("img")!.dispatchEvent(new Event("load"));
      report([{ target: beyond, isIntersecting: true }]);
      expect(seen()).toEqual([false, false]);
      expect([...watched]).toEqual([inView]);

      unmount();
      expect(watched.size).toBe(0);
      expect(disconnect).toHaveBeenCalled();
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it("says so when nothing matches the filter", () => {
    render(<Filmstrip photos={photos} visible={[]} cursor={0} verdicts={{}} onPick={() => {}} />);
    expect(screen.getByRole("listbox", { name: "Filmstrip" }).textContent).toBe("Nothing matches this filter.");
    expect(screen.queryAllByRole("option")).toHaveLength(0);
  });

  it("puts new elements in place of another opening's thumbnails", () => {
    const { rerender } = render(<Filmstrip photos={photos} visible={[0, 1]} cursor={0} verdicts={{}} onPick={() => {}} />);
    const before = screen.getAllByRole("option").map((o) => o.querySelector("img"));
    const reopened = photos.map((p) => ({ ...p, thumbUrl: p.thumbUrl.replace("v=1", "v=2") }));
    rerender(<Filmstrip photos={reopened} visible={[0, 1]} cursor={0} verdicts={{}} onPick={() => {}} />);
    const after = screen.getAllByRole("option").map((o) => o.querySelector("img"));
    expect(after.map((img) => img?.getAttribute("src"))).toEqual([reopened[0]!.thumbUrl, reopened[1]!.thumbUrl]);
    expect(after.some((img) => before.includes(img))).toBe(false);
  });

  it("draws the browser preview's shoot, where photos share pictures, once each through a filter and back", () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const flags = new Map(demoSuggestions(48).map((r) => [r.id, r]));
    const shoot = demoPhotos(48).map((p) => ({ ...p, ...flags.get(p.id) }));
    const all = shoot.map((_, i) => i);
    const flagged = all.filter((i) => shoot[i]!.flag !== null);
    // The strip draws the thumbnails near the cursor: the first ones of the visible photos, each once.
    const drawsFirst = (visible: number[]) => {
      const names = screen.getAllByRole("option").map((o) => o.getAttribute("aria-label")!.split(",")[0]);
      expect(names.length).toBeGreaterThan(Math.min(visible.length, 10));
      expect(names).toEqual(visible.slice(0, names.length).map((i) => shoot[i]!.name));
    };
    const strip = (visible: number[]) => <Filmstrip photos={shoot} visible={visible} cursor={0} verdicts={{}} onPick={() => {}} />;

    const { rerender } = render(strip(all));
    drawsFirst(all);
    rerender(strip(flagged));
    drawsFirst(flagged);
    rerender(strip(all));
    drawsFirst(all);
    expect(errors).not.toHaveBeenCalled();
    errors.mockRestore();
  });
});
