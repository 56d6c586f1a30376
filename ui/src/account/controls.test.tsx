// @vitest-environment jsdom
// The account menu and the send picker, driven as a user would, over the shared fake bridge.
import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";

import { AccountControl } from "./AccountControl";
import { SendPicker } from "./SendPicker";
import { createAccountStore } from "./store";
import { ToastProvider } from "../frame/Toaster";
import { memoryStorage } from "../storage/keys";
import { FakeBridge } from "../test/fakeBridge";

const galleries = (n: number) => Array.from({ length: n }, (_, i) => ({ id: `g${i}`, name: `Gallery ${i}` }));

async function signedInStore(count: number, runOnly = false) {
  const bridge = new FakeBridge()
    .answer("read_device_key", { key: "k1", protected: !runOnly })
    .answer("device_status", { label: "Studio PC", gallery: null })
    .answer("list_galleries", galleries(count))
    .answer("delete_device_key", null)
    .answer("sign_out", null)
    .answer("open_url", null);
  const store = createAccountStore({ invoke: bridge.invokeCommand, inShell: true, siteOrigin: "https://s.test", storage: memoryStorage() });
  await store.load();
  return { bridge, store };
}

/** A window key listener of the page, registered before the picker's, that should never see Escape. */
function otherEscapeHandler() {
  const seen = vi.fn();
  const listener = (event: KeyboardEvent) => event.key === "Escape" && seen();
  window.addEventListener("keydown", listener);
  return { seen, off: () => window.removeEventListener("keydown", listener) };
}

describe("AccountControl", () => {
  it("opens the menu with the device's name; Escape closes it and reaches no other handler", async () => {
    const user = userEvent.setup();
    const { store } = await signedInStore(2);
    const onSettings = vi.fn();
    render(<ToastProvider><AccountControl onSettings={onSettings} store={store} /></ToastProvider>);
    const button = screen.getByRole("button", { name: "Account" });
    expect(button.getAttribute("data-tip")).toBe("Studio PC");
    await user.click(button);
    expect(screen.getByRole("menu", { name: "Account" }).textContent).toContain("Studio PC");
    expect(button.getAttribute("aria-expanded")).toBe("true");
    const other = otherEscapeHandler();
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("menu")).toBeNull();
    expect(other.seen).not.toHaveBeenCalled();
    other.off();
    await user.click(button);
    await user.click(screen.getByRole("menuitem", { name: /Settings…/ }));
    expect(onSettings).toHaveBeenCalledOnce();
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("closes on a press outside, and signs out from the menu", async () => {
    const user = userEvent.setup();
    const { bridge, store } = await signedInStore(2);
    render(<ToastProvider><p>outside</p><AccountControl onSettings={() => {}} store={store} /></ToastProvider>);
    await user.click(screen.getByRole("button", { name: "Account" }));
    await user.click(screen.getByText("outside"));
    expect(screen.queryByRole("menu")).toBeNull();
    await user.click(screen.getByRole("button", { name: "Account" }));
    await user.click(screen.getByRole("menuitem", { name: "Sign out" }));
    expect(screen.getByRole("button", { name: /Sign in/ })).toBeTruthy();
    await waitFor(() => expect(bridge.calls("sign_out")).toHaveLength(1));
  });

  it("tells once that the key lasts for this run only", async () => {
    const user = userEvent.setup();
    const { store } = await signedInStore(1, true);
    render(<ToastProvider><AccountControl onSettings={() => {}} store={store} /></ToastProvider>);
    await user.click(screen.getByRole("button", { name: "Account" }));
    expect(screen.getByRole("note").textContent).toMatch(/sign in again after Pictrail closes/);
    await user.click(screen.getByRole("button", { name: "Got it" }));
    expect(screen.queryByRole("note")).toBeNull();
    expect(store.get().keyRunOnly).toBe(false);
  });

  it("signs in with a success toast, or shows the failure", async () => {
    const user = userEvent.setup();
    const bridge = new FakeBridge().fail("sign_in", "Couldn't open your browser.");
    const store = createAccountStore({ invoke: bridge.invokeCommand, inShell: true, storage: memoryStorage() });
    render(<ToastProvider><AccountControl onSettings={() => {}} store={store} /></ToastProvider>);
    await user.click(screen.getByRole("button", { name: "Sign in" }));
    expect((await screen.findByRole("status")).textContent).toContain("Sign-in didn’t complete");
    expect(screen.getByRole("status").textContent).toContain("Couldn't open your browser.");
    bridge
      .answer("sign_in", "k")
      .answer("keep_device_key", { protected: true })
      .answer("device_status", { label: "Studio PC", gallery: null })
      .answer("list_galleries", []);
    await user.click(screen.getByRole("button", { name: "Sign in" }));
    await waitFor(() => expect(screen.getAllByRole("status").some((t) => t.textContent?.includes("Signed in to Pictrail"))).toBe(true));
  });

  it("offers to cancel a running sign-in, with the stalled tip after 45 s", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const bridge = new FakeBridge().hold("sign_in");
    const store = createAccountStore({ invoke: bridge.invokeCommand, inShell: true, storage: memoryStorage() });
    render(<ToastProvider><AccountControl onSettings={() => {}} store={store} /></ToastProvider>);
    act(() => void store.signIn());
    const cancel = screen.getByRole("button", { name: "Cancel sign-in" });
    expect(cancel.getAttribute("data-tip")).toBe("Finish signing in in your browser. Click to cancel.");
    act(() => void vi.advanceTimersByTime(45_020));
    expect(screen.getByRole("button", { name: "Cancel sign-in" }).getAttribute("data-tip")).toMatch(/^Nothing has come back/);
    act(() => screen.getByRole("button", { name: "Cancel sign-in" }).click());
    expect(store.get().signingIn).toBe(false);
  });
});

describe("SendPicker", () => {
  it.each([
    [6, false],
    [7, true],
  ])("with %i galleries shows the search field: %s", async (count, shown) => {
    const { store } = await signedInStore(count);
    render(<ToastProvider><SendPicker keeperCount={1} onPick={() => {}} onClose={() => {}} store={store} /></ToastProvider>);
    await screen.findByText("Gallery 0");
    expect(screen.getByRole("dialog", { name: "Send keepers" }).textContent).toContain("Send 1 keeper");
    const search = screen.queryByPlaceholderText("Find a gallery…");
    expect(search !== null).toBe(shown);
    if (search) expect(document.activeElement).toBe(search);
  });

  it("moves with the arrows, stays on the last row, picks with Enter, filters and closes with Escape", async () => {
    const user = userEvent.setup();
    const { store } = await signedInStore(8);
    const onPick = vi.fn();
    const onClose = vi.fn();
    render(<ToastProvider><SendPicker keeperCount={3} onPick={onPick} onClose={onClose} store={store} /></ToastProvider>);
    await screen.findByText("Gallery 0");
    await user.keyboard("{ArrowDown}{ArrowDown}{ArrowUp}");
    expect(document.querySelector(".gallery-row.is-active")?.textContent).toBe("Gallery 1");
    await user.keyboard("{Enter}");
    expect(onPick).toHaveBeenLastCalledWith("g1");
    await user.type(screen.getByPlaceholderText("Find a gallery…"), "  GALLERY 7 ");
    expect(document.querySelectorAll(".gallery-row")).toHaveLength(1);
    await user.keyboard("{ArrowDown}{ArrowDown}{Enter}");
    expect(onPick).toHaveBeenLastCalledWith("g7");
    await user.clear(screen.getByPlaceholderText("Find a gallery…"));
    await user.type(screen.getByPlaceholderText("Find a gallery…"), "Nope");
    expect(screen.getByText("No gallery matches “Nope”.")).toBeTruthy();
    onPick.mockClear();
    await user.keyboard("{Enter}");
    expect(onPick).not.toHaveBeenCalled();
    const other = otherEscapeHandler();
    await user.keyboard("{Escape}");
    expect(onClose).toHaveBeenCalledOnce();
    expect(other.seen).not.toHaveBeenCalled();
    other.off();
  });

  it("asks a signed-out user to sign in, and lists the galleries once signed in", async () => {
    const user = userEvent.setup();
    const bridge = new FakeBridge()
      .hold("sign_in")
      .answer("keep_device_key", { protected: true })
      .answer("device_status", { label: "Studio PC", gallery: null })
      .answer("list_galleries", galleries(2));
    const store = createAccountStore({ invoke: bridge.invokeCommand, inShell: true, storage: memoryStorage() });
    render(<ToastProvider><SendPicker keeperCount={2} onPick={() => {}} onClose={() => {}} store={store} /></ToastProvider>);
    expect(screen.getByText("Keepers go to a gallery in your Pictrail account.")).toBeTruthy();
    await user.click(screen.getByRole("button", { name: "Sign in with Pictrail" }));
    expect(screen.getByRole("button", { name: "Cancel sign-in" })).toBeTruthy();
    act(() => bridge.settle("sign_in", "k"));
    expect(await screen.findByText("Gallery 1")).toBeTruthy();
  });

  it("a click on the scrim closes, a click in the dialog does not", async () => {
    const user = userEvent.setup();
    const { store } = await signedInStore(0);
    const onClose = vi.fn();
    render(<ToastProvider><SendPicker keeperCount={2} onPick={() => {}} onClose={onClose} store={store} /></ToastProvider>);
    expect(await screen.findByText("No galleries yet. Create one in Pictrail, then send.")).toBeTruthy();
    await user.click(screen.getByRole("dialog"));
    expect(onClose).not.toHaveBeenCalled();
    await user.click(document.querySelector(".modal-scrim")!);
    expect(onClose).toHaveBeenCalledOnce();
  });
});
