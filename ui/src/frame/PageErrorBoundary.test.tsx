// @vitest-environment jsdom
import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { describe, expect, it, vi } from "vitest";

import { PageErrorBoundary } from "./PageErrorBoundary";

/** A screen that draws until told to fail, as a screen fed a value it cannot draw would. */
let failNext = false;
function Screen() {
  const [count, setCount] = useState(0);
  if (failNext) throw new Error("Element type is invalid");
  return (
    <button type="button" onClick={() => setCount(count + 1)}>
      Opened {count}
    </button>
  );
}

function renderPage(windowControls: boolean) {
  const onError = vi.fn();
  failNext = false;
  render(
    <PageErrorBoundary windowControls={windowControls} onError={onError}>
      <Screen />
    </PageErrorBoundary>,
  );
  return { onError, user: userEvent.setup() };
}

describe("the page's error screen", () => {
  it("shows a short message, the window buttons and a way back instead of an empty window", async () => {
    const { onError, user } = renderPage(true);
    await user.click(screen.getByRole("button", { name: "Opened 0" }));
    failNext = true;
    // React reports a failed render on the console besides telling the boundary.
    const quiet = vi.spyOn(console, "error").mockImplementation(() => {});
    await user.click(screen.getByRole("button", { name: "Opened 1" }));
    quiet.mockRestore();

    expect(screen.getByRole("alert").textContent).toContain("Something went wrong");
    expect(onError).toHaveBeenCalledOnce();
    expect(["Minimize", "Maximize", "Close"].map((name) => screen.queryByRole("button", { name }) !== null)).toEqual([
      true,
      true,
      true,
    ]);
    expect(document.querySelector(".toolbar[data-drag-region]")).not.toBeNull();

    // Back to the start: the screens drawn anew, with none of the state that failed.
    failNext = false;
    await user.click(screen.getByRole("button", { name: "Back to the start screen" }));
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByRole("button", { name: "Opened 0" })).toBeTruthy();
  });

  it("draws no window buttons where the page does not draw its own", async () => {
    const { user } = renderPage(false);
    failNext = true;
    const quiet = vi.spyOn(console, "error").mockImplementation(() => {});
    await user.click(screen.getByRole("button", { name: "Opened 0" }));
    quiet.mockRestore();
    expect(screen.getByRole("alert")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Close" })).toBeNull();
    expect(screen.getByRole("button", { name: "Back to the start screen" })).toBeTruthy();
  });
});
