// @vitest-environment jsdom
// The page's one key rule with the real dialogs mounted together, as the user meets them: the send picker,
// the account menu and Settings over them. Only the topmost takes keys, and Escape closes it first.
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { describe, expect, it, vi } from "vitest";

import { AccountControl } from "../account/AccountControl";
import { SendPicker } from "../account/SendPicker";
import { createAccountStore, type AccountStore } from "../account/store";
import { useSettingsShortcut } from "../App";
import { createPrefsStore } from "./prefs";
import { ToastProvider } from "./Toaster";
import { SettingsDialog } from "../settings/SettingsDialog";
import { memoryStorage } from "../storage/keys";
import { FakeBridge } from "../test/fakeBridge";

// The real Settings dialog is the heaviest part of the page to draw: on a busy machine a case takes seconds.
const SLOW = { timeout: 20_000 };

const galleries = (n: number) => Array.from({ length: n }, (_, i) => ({ id: `g${i}`, name: `Gallery ${i}` }));

/** The account menu in the toolbar, the send picker open, and Settings on its shortcut, as in the window. */
function Page({ store, onPick, galleryCount }: { store: AccountStore; onPick: (id: string) => void; galleryCount: number }) {
  const [picker, setPicker] = useState(true);
  const [settings, setSettings] = useState(false);
  const [prefs] = useState(() => createPrefsStore({ storage: memoryStorage() }));
  useSettingsShortcut(true, setSettings);
  return (
    <ToastProvider>
      <AccountControl onSettings={() => setSettings(true)} store={store} />
      <button type="button" onClick={() => setPicker(true)}>
        Send {galleryCount}
      </button>
      {picker ? <SendPicker keeperCount={3} onPick={onPick} onClose={() => setPicker(false)} store={store} /> : null}
      {settings ? <SettingsDialog onClose={() => setSettings(false)} deps={{ store, prefs, inShell: true }} /> : null}
    </ToastProvider>
  );
}

async function setUp({ galleryCount = 2, picker = true } = {}) {
  const bridge = new FakeBridge()
    .answer("read_device_key", { key: "k1", protected: true })
    .answer("device_status", { label: "Studio PC", gallery: null })
    .answer("list_galleries", galleries(galleryCount))
    .answer("rename_device", null);
  const store = createAccountStore({ invoke: bridge.invokeCommand, inShell: true, siteOrigin: "https://s.test", storage: memoryStorage() });
  await store.load();
  const onPick = vi.fn();
  const user = userEvent.setup({ delay: null });
  render(<Page store={store} onPick={onPick} galleryCount={galleryCount} />);
  if (picker) await waitFor(() => expect(document.querySelectorAll(".gallery-row")).toHaveLength(galleryCount));
  else await user.click(screen.getByRole("button", { name: "Cancel" }));
  return { bridge, onPick, user };
}

const picker = () => screen.queryByRole("dialog", { name: "Send keepers" });
const settings = () => screen.queryByRole("dialog", { name: "Settings" });
const activeRow = () => document.querySelector(".gallery-row.is-active")?.textContent;
const accountButton = () => document.querySelector<HTMLElement>("[aria-haspopup=menu]")!;
const openSettings = (user: ReturnType<typeof userEvent.setup>) => user.keyboard("{Control>},{/Control}");

describe("Settings over the send picker", SLOW, () => {
  it("takes Enter and the arrows itself: nothing is picked; Escape closes Settings, then the picker", async () => {
    const { onPick, user } = await setUp();
    await openSettings(user);
    expect(settings()).not.toBeNull();
    await user.keyboard("{ArrowDown}{Enter}");
    expect(onPick).not.toHaveBeenCalled();
    expect(activeRow()).toBe("Gallery 0");

    await user.keyboard("{Escape}");
    expect(settings()).toBeNull();
    expect(picker()).not.toBeNull();
    await user.keyboard("{Escape}");
    expect(picker()).toBeNull();
  });

  it("renames the device with Enter in the name field, and the picker underneath picks nothing", async () => {
    const { bridge, onPick, user } = await setUp();
    await openSettings(user);
    await user.click(within(settings()!).getByRole("button", { name: "Account" }));
    await user.click(screen.getByRole("button", { name: "Rename device" }));
    const field = screen.getByRole("textbox", { name: "Device name" });
    expect(document.activeElement).toBe(field);
    fireEvent.change(field, { target: { value: "Studio Mac" } });
    await user.keyboard("{Enter}");
    await waitFor(() => expect(bridge.calls("rename_device")).toHaveLength(1));
    expect(onPick).not.toHaveBeenCalled();
    // Escape in the field cancels a renaming only; the next closes Settings, the picker stays.
    await user.click(screen.getByRole("button", { name: "Rename device" }));
    await user.keyboard("{Escape}");
    expect(settings()).not.toBeNull();
    await user.keyboard("{Escape}");
    expect(settings()).toBeNull();
    expect(picker()).not.toBeNull();
  });

  it("takes the focus from the picker's search field, so typing and Enter reach neither", async () => {
    const { onPick, user } = await setUp({ galleryCount: 7 });
    const search = screen.getByPlaceholderText("Find a gallery…");
    expect(document.activeElement).toBe(search);
    await openSettings(user);
    expect(settings()!.contains(document.activeElement)).toBe(true);
    await user.keyboard("wed{Enter}");
    expect((search as HTMLInputElement).value).toBe("");
    expect(onPick).not.toHaveBeenCalled();
  });

  it("gives the keys back to the picker once it closes", async () => {
    const { onPick, user } = await setUp();
    await openSettings(user);
    await openSettings(user);
    expect(settings()).toBeNull();
    await user.keyboard("{ArrowDown}{Enter}");
    expect(onPick.mock.calls).toEqual([["g1"]]);
  });
});

describe("Settings over the account menu", SLOW, () => {
  it("closes the menu when Settings opens over it; one Escape then closes Settings", async () => {
    const { user } = await setUp({ picker: false });
    await user.click(accountButton());
    expect(screen.queryByRole("menu")).not.toBeNull();
    await openSettings(user);
    expect(settings()).not.toBeNull();
    expect(screen.queryByRole("menu")).toBeNull();
    expect(accountButton().getAttribute("aria-expanded")).toBe("false");
    await user.keyboard("{Escape}");
    expect(settings()).toBeNull();
  });

  it("the menu's own Settings item leaves no menu behind either", async () => {
    const { user } = await setUp({ picker: false });
    await user.click(accountButton());
    await user.click(screen.getByRole("menuitem", { name: /Settings…/ }));
    await act(async () => {});
    expect(settings()).not.toBeNull();
    expect(screen.queryByRole("menu")).toBeNull();
  });
});
