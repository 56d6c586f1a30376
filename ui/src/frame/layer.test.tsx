// @vitest-environment jsdom
// The tooltip layer and the mode switch as a user meets them.
import { act, fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";

import { ModeSwitchButton, ModeTabs } from "./ModeSwitch";
import { TooltipLayer } from "./TooltipLayer";

describe("TooltipLayer", () => {
  it("shows after 450 ms, follows at once, hides on a letter key but not on Shift", () => {
    vi.useFakeTimers();
    render(
      <>
        <button data-tip="Undo last verdict" data-kbd="U">
          <span>undo</span>
        </button>
        <button data-tip="Peek at 100%">zoom</button>
        <TooltipLayer />
      </>,
    );
    fireEvent.mouseOver(screen.getByText("undo")); // a child of the element that asks for the tip
    act(() => void vi.advanceTimersByTime(449));
    expect(screen.queryByRole("tooltip")).toBeNull();
    act(() => void vi.advanceTimersByTime(1));
    expect(screen.getByRole("tooltip").textContent).toBe("Undo last verdictU");
    expect(screen.getByRole("tooltip").className).toBe("tip");

    fireEvent.mouseOver(screen.getByText("zoom"));
    expect(screen.getByRole("tooltip").textContent).toBe("Peek at 100%");
    expect(screen.getByRole("tooltip").className).toContain("is-instant");

    fireEvent.keyDown(window, { key: "Shift" });
    expect(screen.getByRole("tooltip")).toBeTruthy();
    fireEvent.keyDown(window, { key: "a" });
    expect(screen.queryByRole("tooltip")).toBeNull();
  });

  it("hides on a press and when the pointer leaves the page", () => {
    vi.useFakeTimers();
    render(
      <>
        <button data-tip="Close">x</button>
        <TooltipLayer />
      </>,
    );
    fireEvent.mouseOver(screen.getByText("x"));
    act(() => void vi.advanceTimersByTime(450));
    fireEvent.mouseDown(document.body);
    expect(screen.queryByRole("tooltip")).toBeNull();
    fireEvent.mouseOver(screen.getByText("x"));
    act(() => void vi.advanceTimersByTime(450));
    expect(screen.getByRole("tooltip")).toBeTruthy();
    fireEvent.mouseOut(screen.getByText("x"), { relatedTarget: null });
    expect(screen.queryByRole("tooltip")).toBeNull();
  });
});

describe("the mode switch", () => {
  it.each([
    ["cull", "Switch to Auto-upload", "upload"],
    ["upload", "Back to Cull & send", "cull"],
  ] as const)("in %s mode names %s and switches", async (mode, label, next) => {
    const onMode = vi.fn();
    render(<ModeSwitchButton mode={mode} onMode={onMode} />);
    const button = screen.getByRole("button", { name: label });
    expect(button.getAttribute("data-tip")).toBe(label);
    await userEvent.setup().click(button);
    expect(onMode).toHaveBeenCalledWith(next);
  });

  it("tabs mark the current mode and select the other", async () => {
    const onMode = vi.fn();
    render(<ModeTabs mode="upload" onMode={onMode} />);
    expect(screen.getByRole("tablist", { name: "Mode" })).toBeTruthy();
    expect(screen.getByRole("tab", { name: "Auto-upload" }).getAttribute("aria-selected")).toBe("true");
    await userEvent.setup().click(screen.getByRole("tab", { name: "Cull" }));
    expect(onMode).toHaveBeenCalledWith("cull");
  });
});
