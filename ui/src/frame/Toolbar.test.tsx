// @vitest-environment jsdom
// The toolbar's slots and drag regions, and the window buttons it draws inside the application.
import { render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

import { FakeBridge } from "../test/fakeBridge";

let bridge: FakeBridge | null = null;
afterEach(() => {
  bridge?.uninstall();
  bridge = null;
  vi.resetModules();
});

async function renderToolbar(inShell: boolean) {
  if (inShell) bridge = new FakeBridge().answer("window:is_maximized", false).install();
  vi.resetModules();
  const { Toolbar } = await import("./Toolbar");
  return render(<Toolbar start={<span>start</span>} center={<span>centre</span>} end={<button>end</button>} />);
}

describe("Toolbar", () => {
  it("marks the bar and its three slots as the window's drag region, in order", async () => {
    const { container } = await renderToolbar(false);
    const bar = container.querySelector("header.toolbar")!;
    expect(bar.getAttribute("data-compact")).not.toBeNull();
    expect(bar.hasAttribute("data-drag-region")).toBe(true);
    expect([...bar.children].map((slot) => [slot.className, slot.hasAttribute("data-drag-region"), slot.textContent])).toEqual([
      ["toolbar-start", true, "start"],
      ["toolbar-center", true, "centre"],
      ["toolbar-end", true, "end"],
    ]);
    expect(bar.className).toBe("toolbar"); // in a browser: no window buttons
  });

  it("draws its own window buttons inside the application on Linux, as on Windows", async () => {
    const { container } = await renderToolbar(true);
    const bar = container.querySelector("header.toolbar")!;
    expect(bar.className).toBe("toolbar is-win");
    expect([...bar.querySelectorAll(".win-controls .win-btn")].map((b) => b.getAttribute("aria-label"))).toEqual([
      "Minimize",
      "Maximize",
      "Close",
    ]);
    expect(bar.lastElementChild?.className).toBe("win-controls");
  });
});
