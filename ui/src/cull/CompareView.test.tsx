// @vitest-environment jsdom
// The burst comparison as assistive technology and a user meet it.
import { fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";

import type { Frame } from "./bursts";
import { CompareView, type CompareViewProps } from "./CompareView";
import { makePhoto } from "../test/photos";

function framesWith(qualities: number[]): Frame[] {
  return qualities.map((quality, k) => ({ photo: makePhoto(10 + k, { group: 3, quality }), index: 10 + k }));
}

function renderCompare(overrides: Partial<CompareViewProps> = {}) {
  const handlers = { onPick: vi.fn(), onOpen: vi.fn(), onResolve: vi.fn(), onExit: vi.fn() };
  render(<CompareView frames={framesWith([120, 300, 300])} cursor={10} verdicts={{}} {...handlers} {...overrides} />);
  return handlers;
}

describe("CompareView", () => {
  it("names each frame with its verdict and the sharpest, and labels sharpness against the sharpest", () => {
    renderCompare({ verdicts: { 10: "reject", 11: "keep" } });
    const grid = screen.getByRole("listbox", { name: "Frames in this burst" });
    expect(grid.style.getPropertyValue("--n")).toBe("3");
    const cells = within(grid).getAllByRole("option");
    expect(cells.map((c) => c.getAttribute("aria-label"))).toEqual([
      "IMG_0010.jpg, reject",
      "IMG_0011.jpg, keep, sharpest",
      "IMG_0012.jpg",
    ]);
    expect(cells.map((c) => c.querySelector(".compare-sharp")?.textContent)).toEqual(["40% sharp", "Sharpest", "100% sharp"]);
    expect(cells[1]!.querySelector(".compare-sharp")?.className).toBe("compare-sharp num is-top");
    expect(cells[0]!.className).toBe("compare-cell is-current reject");
    expect(cells[0]!.getAttribute("aria-selected")).toBe("true");
    expect(screen.getByText("Burst of 3")).toBeTruthy();
  });

  it("keeps the sharpest, the earliest of a tie, and picks, opens and leaves", async () => {
    const handlers = renderCompare();
    const keep = screen.getByRole("button", { name: "Keep the sharpest" });
    const host = keep.closest(".tip-host")!;
    expect(host.getAttribute("data-tip")).toBe("Keep the sharpest frame and reject the others. One undo reverts it.");
    expect(host.getAttribute("data-kbd")).toBe("K");
    await userEvent.click(keep);
    expect(handlers.onResolve).toHaveBeenCalledWith("11");

    const cells = screen.getAllByRole("option");
    await userEvent.click(cells[2]!);
    expect(handlers.onPick).toHaveBeenCalledWith(12);
    fireEvent.doubleClick(cells[1]!);
    expect(handlers.onOpen).toHaveBeenCalledWith(11);

    const close = screen.getByRole("button", { name: "Back to the single frame" });
    expect(close.getAttribute("data-kbd")).toBe("Esc");
    await userEvent.click(close);
    expect(handlers.onExit).toHaveBeenCalledTimes(1);
  });

  it("ranks nothing before a pass: no labels, and keeping the sharpest is disabled with the reason", () => {
    const handlers = renderCompare({ frames: framesWith([0, 0, 0]) });
    expect(document.querySelectorAll(".compare-sharp")).toHaveLength(0);
    const keep = screen.getByRole("button", { name: "Keep the sharpest" }) as HTMLButtonElement;
    expect(keep.disabled).toBe(true);
    expect(keep.closest(".tip-host")?.getAttribute("data-tip")).toBe("Run Suggest throwaways first to rank sharpness");
    fireEvent.click(keep);
    expect(handlers.onResolve).not.toHaveBeenCalled();
    expect(screen.getAllByRole("option").map((c) => c.getAttribute("aria-label"))).toEqual([
      "IMG_0010.jpg",
      "IMG_0011.jpg",
      "IMG_0012.jpg",
    ]);
  });

  it("shows at most four columns and the keys of the comparison", () => {
    renderCompare({ frames: framesWith([1, 2, 3, 4, 5, 6]) });
    expect(screen.getByRole("listbox").style.getPropertyValue("--n")).toBe("4");
    const hint = document.querySelector(".compare-hint")!;
    expect(hint.textContent).toBe("←→ move, 12 judge, Esc back");
    expect([...hint.querySelectorAll(".kbd")].map((k) => k.textContent)).toEqual(["←", "→", "1", "2", "Esc"]);
  });
});
