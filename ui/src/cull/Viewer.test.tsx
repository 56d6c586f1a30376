// @vitest-environment jsdom
// The viewer as assistive technology and a user meet it; its layout is tested in the real web engine.
import { fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { Profiler } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";

import type { Frame } from "./bursts";
import type { Verdict } from "./cullSession";
import { decodedSize, noteDecoded } from "./decoded";
import { Viewer, type ViewerProps } from "./Viewer";
import { makePhoto } from "../test/photos";

function props(overrides: Partial<ViewerProps> = {}): ViewerProps {
  return {
    photo: makePhoto(3),
    verdict: null,
    zoom: false,
    groupFrames: [],
    groupCount: 0,
    showVerdictButtons: true,
    onToggleZoom: vi.fn(),
    onJump: vi.fn(),
    onVerdict: vi.fn(),
    onDismissVerdictButtons: vi.fn(),
    onCompare: vi.fn(),
    ...overrides,
  };
}

const frames = (indices: number[]): Frame[] => indices.map((index) => ({ photo: makePhoto(index, { group: 4 }), index }));
const mainImage = () => document.querySelector<HTMLImageElement>("img.main")!;
const lowImage = () => document.querySelector<HTMLImageElement>("img.main-low");
const badges = () => document.querySelector<HTMLElement>(".badges")!;

describe("Viewer badges", () => {
  it.each<[Verdict, string]>([
    ["keep", "keep"],
    ["reject", "reject"],
  ])("shows the %s verdict as a chip with its word", (verdict, word) => {
    render(<Viewer {...props({ verdict })} />);
    const chip = badges().querySelector(".verdict-chip")!;
    expect(chip.className).toBe("verdict-chip " + verdict);
    expect(chip.textContent).toBe(word);
  });

  it("labels a flag and describes it in its tooltip, in a polite live region", () => {
    render(<Viewer {...props({ photo: makePhoto(3, { flag: "eyes_closed" }) })} />);
    expect(badges().getAttribute("aria-live")).toBe("polite");
    const badge = within(badges()).getByText("Eyes closed");
    expect(badge.className).toBe("badge flag eyes_closed");
    expect(badge.getAttribute("data-tip")).toBe("Subject’s eyes are closed");
  });

  it("counts at most four matching frames of a duplicate, offers each, and names the burst by its size", async () => {
    const onJump = vi.fn();
    const onCompare = vi.fn();
    const photo = makePhoto(3, { flag: "duplicate", group: 4 });
    render(<Viewer {...props({ photo, groupFrames: frames([0, 1, 2, 5]), groupCount: 8, onJump, onCompare })} />);
    const badge = within(badges()).getByText("Duplicate");
    expect(badge.querySelector(".badge-count")?.textContent).toBe("+4");
    expect(badge.getAttribute("data-tip")).toBe("Near-identical to other shots Hover to see the matching frames.");
    const views = screen.getAllByRole("button", { name: /^View / });
    expect(views.map((b) => b.getAttribute("aria-label"))).toEqual([
      "View IMG_0000.jpg",
      "View IMG_0001.jpg",
      "View IMG_0002.jpg",
      "View IMG_0005.jpg",
    ]);
    expect(views[3]!.getAttribute("data-tip")).toBe("IMG_0005.jpg - click to view");
    await userEvent.click(views[3]!);
    expect(onJump).toHaveBeenCalledWith(5);

    const burst = screen.getByRole("button", { name: "Burst 8" });
    expect(burst.getAttribute("data-tip")).toBe("Compare the frames of this burst side by side");
    expect(burst.getAttribute("data-kbd")).toBe("C");
    await userEvent.click(burst);
    expect(onCompare).toHaveBeenCalledTimes(1);
  });

  it("gives a photo alone in its group neither a count nor a burst badge", () => {
    render(<Viewer {...props({ photo: makePhoto(3, { flag: "duplicate", group: 4 }), groupCount: 1 })} />);
    expect(within(badges()).getByText("Duplicate").querySelector(".badge-count")).toBeNull();
    expect(screen.queryByRole("button", { name: /^Burst/ })).toBeNull();
    expect(document.querySelector(".badge-pop")).toBeNull();
  });

  it("shows no count for a flag other than duplicate", () => {
    render(<Viewer {...props({ photo: makePhoto(3, { flag: "soft", group: 4 }), groupFrames: frames([1]), groupCount: 2 })} />);
    expect(document.querySelector(".badge-count")).toBeNull();
    expect(screen.getByRole("button", { name: "Burst 2" })).toBeTruthy();
  });
});

describe("Viewer stage", () => {
  it("stands the thumbnail in until the display preview has loaded, then shows that", () => {
    render(<Viewer {...props()} />);
    expect(mainImage().getAttribute("alt")).toBe("IMG_0003.jpg");
    expect(mainImage().className).toBe("main is-loading");
    expect(lowImage()?.className).toBe("main-low is-on");
    expect(lowImage()?.getAttribute("aria-hidden")).toBe("true");
    expect(document.querySelector(".stage-placeholder")).not.toBeNull();
    fireEvent.load(mainImage());
    expect(mainImage().className).toBe("main is-ready is-current");
    expect(lowImage()?.className).toBe("main-low");
    expect(document.querySelector(".stage-placeholder")).toBeNull();
  });

  it("never keeps an older opening's address on screen, though the new photo has the same id", () => {
    const first = makePhoto(0);
    const { rerender } = render(<Viewer {...props({ photo: first })} />);
    fireEvent.load(mainImage());
    const [oldMain, oldLow] = [mainImage(), lowImage()];
    // Another folder opened: photo "0" again, addresses of the new opening.
    const second = makePhoto(0, {
      name: "OTHER.jpg",
      thumbUrl: "preview://localhost/0?s=t&v=2",
      displayUrl: "preview://localhost/0?s=d&v=2",
    });
    rerender(<Viewer {...props({ photo: second })} />);
    const sources = [...document.querySelectorAll("img")].map((img) => img.getAttribute("src"));
    expect(sources).not.toContain(first.displayUrl);
    expect(sources).not.toContain(first.thumbUrl);
    // New elements: an element given a new address would show the old picture until the new one arrives.
    expect(mainImage()).not.toBe(oldMain);
    expect(lowImage()).not.toBe(oldLow);
    // The new display preview shows only once it has loaded itself; the placeholder does not come back.
    expect(mainImage().className).toBe("main is-ready is-loading");
    expect(lowImage()?.className).toBe("main-low is-on");
    fireEvent.load(mainImage());
    expect(mainImage().className).toBe("main is-ready is-current");
  });

  it("toggles the zoom on a click of the stage and shows the pill while zoomed, without the thumbnail", async () => {
    const onToggleZoom = vi.fn();
    const { rerender } = render(<Viewer {...props({ onToggleZoom })} />);
    await userEvent.click(mainImage());
    expect(onToggleZoom).toHaveBeenCalledTimes(1);
    rerender(<Viewer {...props({ onToggleZoom, zoom: true, zoomFactor: 3 })} />);
    expect(document.querySelector(".viewer")?.className).toBe("viewer zoom");
    expect(document.querySelector(".zoom-pill")?.textContent).toBe(" 100%, move to pan. Z or click to fit");
    expect(lowImage()).toBeNull();
    expect(mainImage().style.transform).toBe("scale(3)");
    expect(mainImage().style.transformOrigin).toBe("50% 50%");
    expect(screen.queryByRole("button", { name: "Reject" })).toBeNull();
  });

  it("pans with the pointer while zoomed, and keeps the origin after the peek until the pointer moves", () => {
    const { rerender } = render(<Viewer {...props({ zoom: true })} />);
    const stage = document.querySelector<HTMLElement>(".stage")!;
    stage.getBoundingClientRect = () => ({ left: 100, top: 50, right: 900, bottom: 450, width: 800, height: 400 }) as DOMRect;
    fireEvent.pointerMove(stage, { clientX: 300, clientY: 350 });
    expect(mainImage().style.transformOrigin).toBe("25% 75%");
    rerender(<Viewer {...props({ zoom: false })} />);
    fireEvent.pointerMove(stage, { clientX: 900, clientY: 450 }); // not zoomed: no panning
    rerender(<Viewer {...props({ zoom: true, photo: makePhoto(4) })} />);
    expect(mainImage().style.transformOrigin).toBe("25% 75%");
  });

  it("shows an unreadable file's reason without an image, verdict buttons or wayfinder, but with its badges", () => {
    const photo = makePhoto(2, { error: "jpeg decode: premature end of data", flag: "soft" });
    render(<Viewer {...props({ photo, verdict: "reject" })} />);
    expect(screen.getByText("Couldn’t read this file")).toBeTruthy();
    expect(screen.getByText("jpeg decode: premature end of data")).toBeTruthy();
    expect(document.querySelectorAll("img")).toHaveLength(0);
    expect(screen.queryByRole("button", { name: "Keep" })).toBeNull();
    expect(within(badges()).getByText("reject")).toBeTruthy();
    expect(within(badges()).getByText("Soft")).toBeTruthy();
  });

  it("shows the empty message with its action when nothing is visible", async () => {
    const onClick = vi.fn();
    render(
      <Viewer
        {...props({
          photo: null,
          emptyMessage: "No keepers yet. Press 2 (or Keep) on a frame to keep it.",
          emptyAction: { label: "Show all photos", onClick },
        })}
      />,
    );
    const status = screen.getByRole("status");
    expect(within(status).getByText("No keepers yet. Press 2 (or Keep) on a frame to keep it.")).toBeTruthy();
    await userEvent.click(within(status).getByRole("button", { name: "Show all photos" }));
    expect(onClick).toHaveBeenCalledTimes(1);
  });
});

describe("Viewer verdict buttons", () => {
  it.each<[Verdict | null, string, Verdict | null]>([
    [null, "Reject", "reject"],
    [null, "Keep", "keep"],
    ["reject", "Reject", null],
    ["reject", "Keep", "keep"],
    ["keep", "Keep", null],
  ])("with verdict %s, pressing %s gives %s", async (verdict, name, expected) => {
    const onVerdict = vi.fn();
    render(<Viewer {...props({ verdict, onVerdict })} />);
    const button = screen.getByRole("button", { name });
    expect(button.getAttribute("aria-pressed")).toBe(String(verdict === name.toLowerCase()));
    await userEvent.click(button);
    expect(onVerdict).toHaveBeenCalledWith(expected);
  });

  it("can be dismissed, and is not drawn when turned off", async () => {
    const onDismissVerdictButtons = vi.fn();
    const { rerender } = render(<Viewer {...props({ onDismissVerdictButtons })} />);
    const dismiss = screen.getByRole("button", { name: "Hide the verdict buttons" });
    expect(dismiss.getAttribute("data-tip")).toBe("Hide these buttons; 1 and 2 keep working (Settings brings them back)");
    await userEvent.click(dismiss);
    expect(onDismissVerdictButtons).toHaveBeenCalledTimes(1);
    rerender(<Viewer {...props({ showVerdictButtons: false })} />);
    expect(screen.queryByRole("button", { name: "Keep" })).toBeNull();
  });
});

describe("Viewer steps", () => {
  afterEach(() => vi.restoreAllMocks());

  /** A viewer of 1000 x 700 px; every image element holds a picture of `width` x `height` when `held`. */
  function layOut(held: { width: number; height: number } | null) {
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
      const [width, height] = this.classList.contains("viewer") ? [1000, 700] : [0, 0];
      return { left: 0, top: 0, right: width, bottom: height, width, height, x: 0, y: 0 } as DOMRect;
    });
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null);
    if (!held) return;
    vi.spyOn(HTMLImageElement.prototype, "complete", "get").mockReturnValue(true);
    vi.spyOn(HTMLImageElement.prototype, "naturalWidth", "get").mockReturnValue(held.width);
    vi.spyOn(HTMLImageElement.prototype, "naturalHeight", "get").mockReturnValue(held.height);
  }

  it("draws a step to a preview decoded ahead in one render, in the picture's own shape, and none on its load", () => {
    layOut({ width: 800, height: 1200 });
    const [first, next] = [makePhoto(40), makePhoto(41)]; // listed at 3:2, the pictures upright
    noteDecoded(next.displayUrl, 800, 1200);
    const renders = vi.fn();
    const viewer = (photo = first, verdict: Verdict | null = null) => (
      <Profiler id="viewer" onRender={renders}>
        <Viewer {...props({ photo, verdict })} />
      </Profiler>
    );
    const { rerender } = render(viewer());
    fireEvent.load(mainImage());
    renders.mockClear();

    rerender(viewer(next, "keep"));
    expect(renders).toHaveBeenCalledTimes(1);
    expect(mainImage().className).toBe("main is-ready is-current");
    expect(lowImage()?.className).toBe("main-low");
    expect(Number(document.querySelector<HTMLElement>(".viewer")!.style.getPropertyValue("--aspect"))).toBeCloseTo(2 / 3, 6);
    // Fitted in the stage's 944 x 608 px within its padding: 405.3 px wide, centred; the badges 34 px above
    // it but kept 8 px from the top, the buttons 10 px under it.
    expect(parseFloat(badges().style.left)).toBeCloseTo(297.333, 2);
    expect(badges().style.top).toBe("12px");
    const buttons = document.querySelector<HTMLElement>(".verdict-float")!;
    expect(parseFloat(buttons.style.left)).toBeCloseTo(500, 6);
    expect(buttons.style.top).toBe("664px");

    fireEvent.load(lowImage()!);
    fireEvent.load(mainImage());
    expect(renders).toHaveBeenCalledTimes(1);
  });

  it("lays out a viewer drawn anew (the next folder opened) in its first render, from the size measured last", () => {
    layOut({ width: 1200, height: 800 });
    const first = render(<Viewer {...props({ photo: makePhoto(43) })} />);
    first.unmount();
    const photo = makePhoto(44);
    noteDecoded(photo.displayUrl, 1200, 800);
    const renders = vi.fn();
    render(
      <Profiler id="viewer" onRender={renders}>
        <Viewer {...props({ photo })} />
      </Profiler>,
    );
    expect(renders).toHaveBeenCalledTimes(1);
    // 944 x 608 px of stage: the 3:2 picture 912 px wide, centred; its badges 34 px above it.
    expect(parseFloat(badges().style.left)).toBeCloseTo(44, 6);
    expect(badges().style.top).toBe("12px");
  });

  it("waits for the load of a preview decoded once but no longer held, and keeps showing the thumbnail", () => {
    layOut(null);
    const photo = makePhoto(42);
    noteDecoded(photo.displayUrl, 1200, 800);
    render(<Viewer {...props({ photo })} />);
    expect(mainImage().className).toBe("main is-loading");
    expect(lowImage()?.className).toBe("main-low is-on");
    expect(decodedSize(photo.displayUrl)).toBeUndefined();
    fireEvent.load(mainImage());
    expect(mainImage().className).toBe("main is-ready is-current");
  });
});
