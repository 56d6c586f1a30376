// @vitest-environment jsdom
import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";

import { WindowControls } from "./WindowControls";
import type { ShellWindow } from "../shell/window";

function fakeWindow() {
  let maximized = false;
  const resized: Array<() => void> = [];
  let finishSubscribing: (() => void) | null = null;
  const unlisten = vi.fn();
  const win = {
    isMaximized: vi.fn(async () => maximized),
    onResized: vi.fn(
      (handler: () => void) =>
        new Promise<() => void>((resolve) => {
          resized.push(handler);
          finishSubscribing = () => resolve(unlisten);
        }),
    ),
  };
  return {
    win: win as unknown as ShellWindow,
    unlisten,
    setMaximized: (value: boolean) => (maximized = value),
    resize: () => resized.forEach((handler) => handler()),
    finishSubscribing: () => finishSubscribing?.(),
  };
}

describe("WindowControls", () => {
  it("reads the maximised state at first and again after every resize", async () => {
    const fake = fakeWindow();
    render(<WindowControls getWindow={async () => fake.win} />);
    await act(async () => fake.finishSubscribing());
    expect(screen.getByRole("button", { name: "Maximize" })).toBeTruthy();
    fake.setMaximized(true);
    await act(async () => fake.resize());
    expect(screen.getByRole("button", { name: "Restore" }).getAttribute("title")).toBe("Restore");
    expect(screen.getAllByRole("button").map((b) => b.getAttribute("aria-label"))).toEqual(["Minimize", "Restore", "Close"]);
  });

  it("ends the subscription when it goes away, also when subscribing finishes only afterwards", async () => {
    const fake = fakeWindow();
    const { unmount } = render(<WindowControls getWindow={async () => fake.win} />);
    await act(async () => {});
    unmount();
    expect(fake.unlisten).not.toHaveBeenCalled();
    await act(async () => fake.finishSubscribing());
    expect(fake.unlisten).toHaveBeenCalledOnce();
  });

  it("ignores a window that cannot answer, and clicks outside the application", async () => {
    const user = userEvent.setup();
    render(<WindowControls getWindow={async () => Promise.reject(new Error("no shell"))} />);
    await user.click(screen.getByRole("button", { name: "Close" }));
    expect(screen.getByRole("button", { name: "Maximize" })).toBeTruthy();
  });
});
