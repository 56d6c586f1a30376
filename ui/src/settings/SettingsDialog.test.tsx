// @vitest-environment jsdom
// The Settings dialog driven as a user would: tabs, the order in which Escape closes things, preferences
// stored at once, renaming the device, signing in and out, and the About tab's actions.
import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { SettingsDialog, type SettingsDeps } from "./SettingsDialog";
import { APP_VERSION } from "./version";
import { createAccountStore } from "../account/store";
import { createPrefsStore } from "../frame/prefs";
import { ToastProvider } from "../frame/Toaster";
import { STORAGE_KEYS, memoryStorage } from "../storage/keys";
import { FakeBridge } from "../test/fakeBridge";

const SERVER = "https://gallery.test";

beforeEach(() => localStorage.clear());
afterEach(() => document.documentElement.removeAttribute("data-theme"));

async function setUp({ key = "k1" as string | null, prefs: storedPrefs = "{}", deps = {} as SettingsDeps } = {}) {
  const bridge = new FakeBridge()
    .answer("read_device_key", { key, protected: true })
    .answer("keep_device_key", { protected: true })
    .answer("delete_device_key", null)
    .answer("device_status", { label: "Studio PC", gallery: "Weddings" })
    .answer("list_galleries", [{ id: "g1", name: "Weddings" }])
    .answer("rename_device", null)
    .answer("open_url", null)
    .answer("sign_out", null);
  const storage = memoryStorage({ [STORAGE_KEYS.prefs]: storedPrefs });
  const store = createAccountStore({ invoke: bridge.invokeCommand, inShell: true, siteOrigin: SERVER, storage });
  await store.load();
  const prefs = createPrefsStore({ storage });
  const onClose = vi.fn();
  const onReplayTour = vi.fn();
  const user = userEvent.setup();
  render(
    <ToastProvider>
      <SettingsDialog onClose={onClose} onReplayTour={onReplayTour} deps={{ store, prefs, inShell: true, ...deps }} />
    </ToastProvider>,
  );
  const stored = () => JSON.parse(storage.getItem(STORAGE_KEYS.prefs) ?? "{}") as Record<string, unknown>;
  return { bridge, store, prefs, stored, onClose, onReplayTour, user };
}

/** A key handler of the page in the usual (bubbling) phase, like the culling keys. */
function pageKeys() {
  const seen: string[] = [];
  const listener = (event: KeyboardEvent) => seen.push(event.key);
  window.addEventListener("keydown", listener);
  return { seen, off: () => window.removeEventListener("keydown", listener) };
}

const dialog = () => screen.getByRole("dialog", { name: "Settings" });
const heading = () => within(dialog()).getByRole("heading", { level: 2 }).textContent;

describe("the dialog", () => {
  it("opens on General; a tab button shows its tab and marks it current", async () => {
    const { user } = await setUp();
    expect(heading()).toBe("General");
    const nav = screen.getByRole("navigation", { name: "Settings sections" });
    expect(nav.textContent).toContain(`Pictrail ${APP_VERSION}`);
    await user.click(within(nav).getByRole("button", { name: "About" }));
    expect(heading()).toBe("About");
    expect(within(nav).getByRole("button", { name: "About" }).className).toBe("settings-tab is-active");
    expect(within(nav).getByRole("button", { name: "About" }).getAttribute("aria-current")).toBe("page");
    expect(within(nav).getByRole("button", { name: "General" }).getAttribute("aria-current")).toBeNull();
    expect(screen.getByText(`Version ${APP_VERSION}`)).toBeTruthy();
  });

  it("Escape closes the shortcut sheet first, then the dialog, and reaches no other key handler", async () => {
    const { user, onClose } = await setUp();
    const page = pageKeys();
    await user.click(screen.getByRole("button", { name: /View all/ }));
    expect(screen.getByRole("dialog", { name: "Keyboard shortcuts" })).toBeTruthy();
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("dialog", { name: "Keyboard shortcuts" })).toBeNull();
    expect(onClose).not.toHaveBeenCalled();
    await user.keyboard("{Escape}");
    expect(onClose).toHaveBeenCalledOnce();
    expect(page.seen).toEqual([]);
    page.off();
  });

  it("closes from its button and from the scrim, not from a click inside", async () => {
    const { user, onClose } = await setUp();
    await user.click(screen.getByText("The thumbnails under the photo."));
    expect(onClose).not.toHaveBeenCalled();
    await user.click(dialog().parentElement!);
    await user.click(screen.getByRole("button", { name: "Close" }));
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});

describe("General", () => {
  it.each([
    ["Advance after a verdict", { autoAdvance: false }],
    ["Suggest throwaways when a folder opens", { autoSuggest: true }],
    ["Remember watch folder", { rememberFolder: false }],
  ])("the switch %s is stored at once", async (label, expected) => {
    const { user, stored } = await setUp();
    const toggle = screen.getByRole("switch", { name: label });
    await user.click(toggle);
    expect(stored()).toMatchObject(expected);
    expect(toggle.getAttribute("aria-checked")).toBe(String(Object.values(expected)[0]));
  });

  it.each([
    ["Peek zoom", "3×", { peekZoom: 3 }],
    ["Filmstrip size", "Large", { stripSize: "l" }],
    ["Library pane view", "Thumbnails", { paneView: "thumbs" }],
  ])("the choice %s → %s is stored at once", async (group, option, expected) => {
    const { user, stored } = await setUp();
    const choice = screen.getByRole("group", { name: group });
    await user.click(within(choice).getByRole("button", { name: option }));
    expect(stored()).toMatchObject(expected);
    expect(within(choice).getByRole("button", { name: option }).getAttribute("aria-pressed")).toBe("true");
  });

  it("turning the verdict buttons off and on sets the keyboard count back to 0 each time", async () => {
    const { user, stored, prefs } = await setUp({ prefs: '{"kbVerdicts":12}' });
    const toggle = screen.getByRole("switch", { name: "Verdict buttons on the photo" });
    await user.click(toggle);
    expect(stored()).toMatchObject({ verdictButtons: false, kbVerdicts: 0 });
    act(() => prefs.set({ kbVerdicts: 7 }));
    await user.click(toggle);
    expect(stored()).toMatchObject({ verdictButtons: true, kbVerdicts: 0 });
  });

  it("the appearance choice stores the theme and applies it", async () => {
    const { user } = await setUp();
    const choice = screen.getByRole("group", { name: "Appearance" });
    expect((within(choice).getByRole("radio", { name: /Light/ }) as HTMLInputElement).checked).toBe(true);
    await user.click(within(choice).getByRole("radio", { name: /Dark/ }));
    expect(localStorage.getItem(STORAGE_KEYS.theme)).toBe("dark");
    expect(document.documentElement.getAttribute("data-theme")).toBe("dark");
    await user.click(within(choice).getByRole("radio", { name: /System/ }));
    expect(document.documentElement.hasAttribute("data-theme")).toBe(false);
  });
});

describe("Account", () => {
  async function openAccount(options?: Parameters<typeof setUp>[0]) {
    const context = await setUp(options);
    await context.user.click(screen.getByRole("button", { name: "Account" }));
    return context;
  }

  it("Escape while renaming cancels the renaming only; Enter with the old or an empty name sends nothing", async () => {
    const { user, bridge, onClose } = await openAccount();
    expect(screen.getByText("Studio PC")).toBeTruthy();
    expect(screen.getByText("Weddings")).toBeTruthy();
    await user.click(screen.getByRole("button", { name: "Rename device" }));
    const field = screen.getByRole("textbox", { name: "Device name" });
    expect(document.activeElement).toBe(field);
    await user.clear(field);
    await user.type(field, "Laptop{Escape}");
    expect(screen.queryByRole("textbox")).toBeNull();
    expect(screen.getByText("Studio PC")).toBeTruthy();
    expect(onClose).not.toHaveBeenCalled();

    for (const typed of ["{Enter}", "{Control>}a{/Control}   {Enter}"]) {
      await user.click(screen.getByRole("button", { name: "Rename device" }));
      await user.type(screen.getByRole("textbox", { name: "Device name" }), typed);
    }
    expect(bridge.calls("rename_device")).toEqual([]);
    expect(screen.getByText("Studio PC")).toBeTruthy();
  });

  it("saves a new name trimmed; a refused one keeps the old name and says why", async () => {
    const { user, bridge } = await openAccount();
    await user.click(screen.getByRole("button", { name: "Rename device" }));
    const field = screen.getByRole("textbox", { name: "Device name" });
    expect(field.getAttribute("maxlength")).toBe("120");
    await user.clear(field);
    await user.type(field, "  Laptop  {Enter}");
    expect(bridge.calls("rename_device")[0]!.args).toEqual({ server: SERVER, key: "k1", label: "Laptop" });
    await screen.findByText("Laptop");

    bridge.fail("rename_device", "Couldn't rename device.");
    await user.click(screen.getByRole("button", { name: "Rename device" }));
    await user.clear(screen.getByRole("textbox", { name: "Device name" }));
    await user.type(screen.getByRole("textbox", { name: "Device name" }), "Desk");
    await user.click(screen.getByRole("button", { name: "Save name" }));
    const toast = await screen.findByRole("status");
    expect(toast.textContent).toBe("Couldn’t rename this deviceCouldn't rename device.");
    expect(screen.getByText("Laptop")).toBeTruthy();
  });

  it("signs out, then signs in again with a toast", async () => {
    const { user, bridge } = await openAccount();
    await user.click(screen.getByRole("button", { name: "Sign out" }));
    expect(screen.getByRole("button", { name: /Sign in with Pictrail/ })).toBeTruthy();
    expect(screen.queryByText("Browser preview")).toBeNull();
    await waitFor(() => expect(bridge.calls("sign_out")).toHaveLength(1));
    bridge.answer("sign_in", "k2");
    await user.click(screen.getByRole("button", { name: /Sign in with Pictrail/ }));
    expect((await screen.findByRole("status")).textContent).toBe("Signed in to Pictrail");
    expect(await screen.findByText("Studio PC")).toBeTruthy();
  });

  it("a failed sign-in says why; a cancelled one says nothing", async () => {
    const { user, bridge } = await openAccount({ key: null });
    bridge.hold("sign_in");
    await user.click(screen.getByRole("button", { name: /Sign in with Pictrail/ }));
    await user.click(screen.getByRole("button", { name: /Cancel sign-in/ }));
    bridge.reject("sign_in", "Sign-in timed out.");
    await user.click(screen.getByRole("button", { name: /Sign in with Pictrail/ }));
    bridge.reject("sign_in", "Couldn't open your browser.");
    const toasts = await screen.findAllByRole("status");
    expect(toasts.map((t) => t.textContent)).toEqual(["Sign-in didn’t completeCouldn't open your browser."]);
  });

  it("in the browser preview, says that signing in is a local demo", async () => {
    await openAccount({ key: null, deps: { inShell: false } });
    expect(screen.getByText("Signing in here creates a local demo account; nothing touches a server.")).toBeTruthy();
  });
});

describe("About", () => {
  it("Check now is disabled while the check runs, however it ends", async () => {
    let finish: (ok: boolean) => void = () => {};
    const checkNow = vi.fn(() => new Promise<void>((resolve, reject) => (finish = (ok) => (ok ? resolve() : reject()))));
    const { user } = await setUp({ deps: { checkNow } });
    await user.click(screen.getByRole("button", { name: "About" }));
    const button = screen.getByRole("button", { name: /Check now/ }) as HTMLButtonElement;
    for (const ok of [true, false]) {
      await user.click(button);
      expect(button.disabled).toBe(true);
      await act(async () => finish(ok));
      expect(button.disabled).toBe(false);
    }
    expect(checkNow).toHaveBeenCalledTimes(2);
  });

  it("replays the tour, opens the web site, and shows the notices above the dialog", async () => {
    const loadNotices = vi.fn(async () => "Manrope: SIL Open Font License 1.1");
    const { user, onReplayTour, onClose, bridge } = await setUp({ deps: { loadNotices } });
    await user.click(screen.getByRole("button", { name: "About" }));
    await user.click(screen.getByRole("button", { name: /Show again/ }));
    expect(onReplayTour).toHaveBeenCalledOnce();
    await user.click(screen.getByRole("button", { name: /^Open$/ }));
    expect(bridge.calls("open_url")[0]!.args).toEqual({ url: `${SERVER}/` });
    await user.click(screen.getByRole("button", { name: "Notices" }));
    expect(await screen.findByText("Manrope: SIL Open Font License 1.1")).toBeTruthy();
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("dialog", { name: "Notices" })).toBeNull();
    expect(onClose).not.toHaveBeenCalled();
  });
});
