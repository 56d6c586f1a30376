// @vitest-environment jsdom
import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";

import { ToastProvider, useToast, type ToastApi } from "./Toaster";

function Capture({ onApi }: { onApi: (api: ToastApi) => void }) {
  onApi(useToast());
  return null;
}

function renderToasts() {
  let api: ToastApi | undefined;
  render(
    <ToastProvider>
      <Capture onApi={(a) => (api = a)} />
    </ToastProvider>,
  );
  return api!;
}

describe("ToastProvider", () => {
  it("runs the action, then the toast leaves", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    const api = renderToasts();
    const order: string[] = [];
    act(() => {
      api.toast({ title: "Removed 3 rejects", description: "They are out of the session.", duration: 0,
        action: { label: "Undo", onClick: () => order.push("undo") } });
    });
    const toast = screen.getByRole("status");
    expect(toast.className).toBe("toast info");
    expect(toast.textContent).toContain("They are out of the session.");
    await user.click(screen.getByRole("button", { name: "Undo" }));
    expect(order).toEqual(["undo"]);
    expect(screen.getByRole("status").className).toBe("toast info is-leaving");
    act(() => void vi.advanceTimersByTime(160));
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("keeps a toast whose action changes it, and shows a spinner while it is busy", async () => {
    const user = userEvent.setup();
    const api = renderToasts();
    act(() => {
      const id = api.toast({ title: "Pictrail 0.3.0 is available", duration: 0, action: { label: "Update now",
        keepOpen: true, onClick: () => api.update(id, { title: "Pictrail 0.3.0 is available",
          description: "Downloading…", duration: 0, busy: true }) } });
    });
    expect(screen.getByRole("status").querySelector(".spinner")).toBeNull();
    await user.click(screen.getByRole("button", { name: "Update now" }));
    const toast = screen.getByRole("status");
    expect(toast.className).toBe("toast info");
    expect(toast.textContent).toContain("Downloading…");
    expect(toast.querySelector(".spinner.toast-icon")).not.toBeNull();
    expect(screen.queryByRole("button", { name: "Update now" })).toBeNull();
  });

  it("closes with the Dismiss button and shows the tone", async () => {
    const user = userEvent.setup();
    const api = renderToasts();
    act(() => void api.toast({ title: "Send failed", tone: "error", description: "Sign-in didn’t complete." }));
    expect(screen.getByRole("status").className).toBe("toast error");
    await user.click(screen.getByRole("button", { name: "Dismiss" }));
    expect(screen.getByRole("status").className).toContain("is-leaving");
  });

  it("throws outside a provider", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => render(<Capture onApi={() => {}} />)).toThrow("useToast outside ToastProvider");
  });
});
