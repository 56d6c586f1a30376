// @vitest-environment jsdom
// The interface's root over the shared fake bridge: the first run, the settings shortcut, both modes kept
// mounted, the replayed tour over inert modes, the launch-time update check and the waiting toast.
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";

import { SIGN_IN_STALL_MS } from "./account/hooks";
import { createAccountStore } from "./account/store";
import { App, type AppDeps } from "./App";
import { createPrefsStore } from "./frame/prefs";
import { listenEvent } from "./shell/commands";
import { createDemoSource } from "./sources/demoSource";
import { STORAGE_KEYS, memoryStorage } from "./storage/keys";
import { FakeBridge } from "./test/fakeBridge";

async function setUp({ onboarded = true, key = null as string | null, fakeTimers = false } = {}) {
  // Only the timers: React's scheduler keeps running on its own. Timed steps use fireEvent, which waits for
  // no timer (user-event's waits would).
  if (fakeTimers) vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
  const bridge = new FakeBridge()
    .answer("read_device_key", { key, protected: true })
    .answer("keep_device_key", { protected: true })
    .answer("device_status", { label: "Studio PC", gallery: "Weddings" })
    .answer("list_galleries", [{ id: "g1", name: "Weddings" }]);
  const storage = memoryStorage(onboarded ? { [STORAGE_KEYS.onboarded]: "1" } : {});
  const store = createAccountStore({ invoke: bridge.invokeCommand, inShell: true, siteOrigin: "https://s.test", storage });
  await store.load();
  const scheduleUpdateCheck = vi.fn();
  const deps: AppDeps = {
    store,
    storage,
    scheduleUpdateCheck,
    upload: {
      store,
      storage,
      prefs: createPrefsStore({ storage }),
      invoke: bridge.invokeCommand,
      listen: listenEvent,
      inShell: false,
      pickFolder: async () => "/home/ana/Card",
    },
  };
  const user = userEvent.setup();
  render(<App source={createDemoSource(4)} deps={deps} />);
  return { bridge, store, storage, scheduleUpdateCheck, user };
}

const hosts = () => [...document.querySelectorAll(".mode-host")];
const settings = () => screen.queryByRole("dialog", { name: "Settings" });
const tour = () => document.querySelector(".onboard");

describe("the first run", () => {
  it("shows only the tour; the settings shortcut does nothing until it is finished, which is stored", async () => {
    const { user, storage, scheduleUpdateCheck } = await setUp({ onboarded: false });
    expect(tour()).not.toBeNull();
    expect(hosts()).toHaveLength(0);
    await user.keyboard("{Control>},{/Control}");
    expect(settings()).toBeNull();
    expect(scheduleUpdateCheck).not.toHaveBeenCalled();

    await user.keyboard("{Enter}{Enter}{Enter}");
    await user.click(screen.getByRole("button", { name: "Start culling" }));
    expect(tour()).toBeNull();
    expect(storage.getItem(STORAGE_KEYS.onboarded)).toBe("1");
    expect(hosts().map((h) => h.className)).toEqual(["mode-host", "mode-host is-hidden"]);
    expect(scheduleUpdateCheck).toHaveBeenCalledOnce();
    await user.keyboard("{Control>},{/Control}");
    expect(settings()).not.toBeNull();
  });

  it("later runs start in the Cull mode without the tour", async () => {
    const { scheduleUpdateCheck } = await setUp();
    expect(tour()).toBeNull();
    expect(hosts().map((h) => h.className)).toEqual(["mode-host", "mode-host is-hidden"]);
    expect(scheduleUpdateCheck).toHaveBeenCalledOnce();
  });
});

describe("the settings shortcut", () => {
  it.each([
    ["Control", "{Control>},{/Control}"],
    ["Meta", "{Meta>},{/Meta}"],
  ])("%s and \",\" opens Settings, a second press closes it, also from a text field", async (_, keys) => {
    const { user } = await setUp({ key: "k1" });
    await user.keyboard(keys);
    expect(settings()).not.toBeNull();
    await user.keyboard(keys);
    expect(settings()).toBeNull();

    await user.keyboard(keys);
    await user.click(within(settings()!).getByRole("button", { name: "Account" }));
    await user.click(screen.getByRole("button", { name: "Rename device" }));
    expect(document.activeElement?.getAttribute("name")).toBe("device-name");
    await user.keyboard(keys);
    expect(settings()).toBeNull();
  });

  it("the account menu opens Settings too", async () => {
    const { user } = await setUp({ key: "k1" });
    await user.click(within(hosts()[0] as HTMLElement).getByRole("button", { name: "Account" }));
    await user.click(screen.getByRole("menuitem", { name: /Settings…/ }));
    expect(settings()).not.toBeNull();
  });
});

describe("the modes", () => {
  it("both stay mounted; switching only hides one, and the hidden one keeps its state", async () => {
    const { user } = await setUp({ key: "k1" });
    const upload = hosts()[1] as HTMLElement;
    await user.click(within(hosts()[0] as HTMLElement).getByRole("tab", { name: /Auto-upload/ }));
    expect(hosts().map((h) => h.className)).toEqual(["mode-host is-hidden", "mode-host"]);
    await user.click(within(upload).getByRole("button", { name: "Choose" }));
    await user.click(within(upload).getByRole("tab", { name: /Cull/ }));
    expect(hosts().map((h) => h.className)).toEqual(["mode-host", "mode-host is-hidden"]);
    await user.click(within(hosts()[0] as HTMLElement).getByRole("tab", { name: /Auto-upload/ }));
    expect(hosts()[1]).toBe(upload);
    expect(within(upload).getByText("~/Card")).toBeTruthy();
  });

  it("a replayed tour lies over inert modes; finishing it returns to them unchanged", async () => {
    const { user, storage } = await setUp({ key: "k1" });
    await user.click(within(hosts()[0] as HTMLElement).getByRole("tab", { name: /Auto-upload/ }));
    await user.keyboard("{Control>},{/Control}");
    await user.click(within(settings()!).getByRole("button", { name: "About" }));
    await user.click(screen.getByRole("button", { name: /Show again/ }));
    expect(settings()).toBeNull();
    expect(tour()).not.toBeNull();
    expect(hosts().map((h) => h.hasAttribute("inert"))).toEqual([true, true]);
    await user.keyboard("{Control>},{/Control}");
    expect(settings()).toBeNull();

    await user.keyboard("{Enter}{Enter}{Enter}{Enter}");
    expect(tour()).toBeNull();
    expect(hosts().map((h) => [h.className, h.hasAttribute("inert")])).toEqual([
      ["mode-host is-hidden", false],
      ["mode-host", false],
    ]);
    expect(storage.getItem(STORAGE_KEYS.onboarded)).toBe("1");
  });
});

describe("the waiting-for-browser toast", () => {
  const waiting = () => screen.queryByText("Still waiting for your browser");
  const signInButton = () => within(hosts()[0] as HTMLElement).getByRole("button", { name: /Sign in/ });

  it("shows once at 45 s; its action cancels the sign-in and it goes", async () => {
    const { bridge, store } = await setUp({ fakeTimers: true });
    bridge.hold("sign_in");
    fireEvent.click(signInButton());
    act(() => void vi.advanceTimersByTime(SIGN_IN_STALL_MS - 1));
    expect(waiting()).toBeNull();
    act(() => void vi.advanceTimersByTime(1));
    const toast = waiting()!.closest(".toast") as HTMLElement;
    expect(toast.textContent).toContain("This gives up on its own after 10 minutes.");
    act(() => void vi.advanceTimersByTime(60_000));
    expect(screen.getAllByText("Still waiting for your browser")).toHaveLength(1);
    fireEvent.click(within(toast).getByRole("button", { name: "Cancel sign-in" }));
    expect(store.get().signingIn).toBe(false);
    act(() => void vi.advanceTimersByTime(200));
    expect(waiting()).toBeNull();
  });

  it.each([
    ["succeeded", (bridge: FakeBridge) => bridge.settle("sign_in", "k1")],
    ["failed", (bridge: FakeBridge) => bridge.reject("sign_in", "Sign-in timed out.")],
  ])("goes as soon as the sign-in ends (%s)", async (_, end) => {
    const { bridge } = await setUp({ fakeTimers: true });
    bridge.hold("sign_in");
    fireEvent.click(signInButton());
    act(() => void vi.advanceTimersByTime(SIGN_IN_STALL_MS));
    expect(waiting()).not.toBeNull();
    await act(async () => end(bridge));
    act(() => void vi.advanceTimersByTime(200));
    expect(waiting()).toBeNull();
  });

  it("never shows for a sign-in that ends sooner", async () => {
    const { bridge } = await setUp({ fakeTimers: true });
    bridge.hold("sign_in");
    fireEvent.click(signInButton());
    act(() => void vi.advanceTimersByTime(SIGN_IN_STALL_MS - 1_000));
    await act(async () => bridge.reject("sign_in", "Couldn't open your browser."));
    act(() => void vi.advanceTimersByTime(10_000));
    expect(waiting()).toBeNull();
  });
});
