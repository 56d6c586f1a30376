import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { AvailableUpdate, ToastFn } from "./updates";
import type { ToastOptions } from "../frame/toasts";


// The shell's updater and process modules, as the flow loads them; the page runs inside the application.
const updater = vi.hoisted(() => ({ check: vi.fn<() => Promise<AvailableUpdate | null>>() }));
const shellProcess = vi.hoisted(() => ({ relaunch: vi.fn<() => Promise<void>>() }));
vi.mock("../shell/updater", () => updater);
vi.mock("../shell/process", () => shellProcess);
vi.mock("../shell/commands", async (original) => ({ ...(await original<object>()), inDesktopShell: true }));

/** The flow of a freshly loaded page. */
async function newPage() {
  vi.resetModules();
  return import("./updates");
}

function update(version = "0.3.0", downloadAndInstall = vi.fn(() => Promise.resolve())) {
  return { version, currentVersion: "0.2.0", downloadAndInstall };
}

function toasts() {
  const shown: ToastOptions[] = [];
  const toast: ToastFn = (options) => shown.push(options);
  return { shown, toast };
}

const offer = (version: string) =>
  expect.objectContaining({
    title: `Pictrail ${version} is available`,
    description: "Installs in the background, then restarts.",
    tone: "info",
    duration: 0,
    action: expect.objectContaining({ label: "Update now" }),
  });

beforeEach(() => {
  vi.useFakeTimers();
  updater.check.mockReset();
  shellProcess.relaunch.mockReset().mockResolvedValue(undefined);
});
afterEach(() => {
  vi.useRealTimers();
});

describe("scheduleUpdateCheck", () => {
  it("checks 5,000 ms after the main view shows, once per page life, and offers what it finds", async () => {
    const { scheduleUpdateCheck } = await newPage();
    const { shown, toast } = toasts();
    updater.check.mockResolvedValue(update());
    scheduleUpdateCheck(toast);
    scheduleUpdateCheck(toast); // the view mounted again: nothing more
    await vi.advanceTimersByTimeAsync(4999);
    expect(updater.check).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    await vi.waitFor(() => expect(shown).toEqual([offer("0.3.0")]));
    await vi.advanceTimersByTimeAsync(60_000);
    scheduleUpdateCheck(toast);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(updater.check).toHaveBeenCalledTimes(1);
    expect(shown).toHaveLength(1);
  });

  it.each([
    ["fails", () => Promise.reject("Couldn't reach the update server: timeout.")],
    ["finds nothing", () => Promise.resolve(null)],
    ["finds a version that is not newer", () => Promise.resolve(update("0.2.0"))],
  ])("says nothing when the check %s, and does not retry", async (_, answer) => {
    const { scheduleUpdateCheck } = await newPage();
    const { shown, toast } = toasts();
    updater.check.mockImplementation(answer);
    scheduleUpdateCheck(toast);
    await vi.advanceTimersByTimeAsync(5000);
    await vi.waitFor(() => expect(updater.check).toHaveBeenCalledTimes(1));
    await vi.advanceTimersByTimeAsync(60_000);
    expect(updater.check).toHaveBeenCalledTimes(1);
    expect(shown).toEqual([]);
  });

  it("runs in every new page life", async () => {
    for (let life = 1; life <= 2; life++) {
      const { scheduleUpdateCheck } = await newPage();
      updater.check.mockResolvedValue(null);
      scheduleUpdateCheck(toasts().toast);
      await vi.advanceTimersByTimeAsync(5000);
      await vi.waitFor(() => expect(updater.check).toHaveBeenCalledTimes(life));
    }
  });
});

describe("checkForUpdatesNow", () => {
  it.each([
    ["an update", () => Promise.resolve(update("0.3.0-beta.1")), offer("0.3.0-beta.1")],
    [
      "none",
      () => Promise.resolve(null),
      { title: "You’re on the latest version", description: "Pictrail 0.2.0", tone: "success" },
    ],
    [
      "a failure",
      () => Promise.reject("The update server answered HTTP 503."),
      { title: "Couldn’t check for updates", description: "The update server answered HTTP 503.", tone: "error" },
    ],
    [
      "an error object",
      () => Promise.reject(new Error("offline")),
      { title: "Couldn’t check for updates", description: "offline", tone: "error" },
    ],
  ])("shows the result when the check gives %s, once it is done", async (_, answer, expected) => {
    const { checkForUpdatesNow } = await newPage();
    const { shown, toast } = toasts();
    updater.check.mockImplementation(answer);
    await checkForUpdatesNow(toast);
    expect(shown).toEqual([expected]);
  });

  it("offers again what the launch check already offered", async () => {
    const { scheduleUpdateCheck, checkForUpdatesNow } = await newPage();
    const { shown, toast } = toasts();
    updater.check.mockResolvedValue(update());
    scheduleUpdateCheck(toast);
    await vi.advanceTimersByTimeAsync(5000);
    await vi.waitFor(() => expect(shown).toHaveLength(1));
    await checkForUpdatesNow(toast);
    expect(shown).toEqual([offer("0.3.0"), offer("0.3.0")]);
  });
});

describe("outside the desktop application", () => {
  it("checks nothing at launch and answers Check now with a note", async () => {
    const { createUpdateFlow } = await newPage();
    const loadUpdater = vi.fn(() => Promise.resolve(updater));
    const flow = createUpdateFlow({
      inShell: false,
      loadUpdater,
      loadProcess: () => Promise.resolve(shellProcess),
      setTimeout: (fn, ms) => setTimeout(fn, ms),
    });
    const { shown, toast } = toasts();
    flow.scheduleUpdateCheck(toast);
    await vi.advanceTimersByTimeAsync(60_000);
    await flow.checkForUpdatesNow(toast);
    expect(loadUpdater).not.toHaveBeenCalled();
    expect(shown).toEqual([
      {
        title: "Updates are checked in the desktop app",
        description: "The browser preview always runs the latest code.",
        tone: "info",
      },
    ]);
  });
});

describe("offerUpdate", () => {
  async function pressUpdateNow(found: AvailableUpdate) {
    const { offerUpdate } = await newPage();
    const { shown, toast } = toasts();
    offerUpdate(found, toast);
    shown[0]?.action?.onClick();
    return shown;
  }

  it.each([
    ["1.10.0-beta.12+build.7", "1.10.0-beta.12+build.7"],
    ["1.0.0+" + "a".repeat(24), "1.0.0+" + "a".repeat(17) + "…"],
    ["1.0.0+" + "a".repeat(18), "1.0.0+" + "a".repeat(18)],
  ])("names the version %s in the offer's title, cut when long", async (version, shownVersion) => {
    const { offerUpdate } = await newPage();
    const { shown, toast } = toasts();
    offerUpdate(update(version), toast);
    expect(shown).toEqual([offer(shownVersion)]);
  });

  it("installs the update, then restarts", async () => {
    const order: string[] = [];
    const found = update("0.3.0", vi.fn(async () => void order.push("install")));
    shellProcess.relaunch.mockImplementation(async () => void order.push("restart"));
    const shown = await pressUpdateNow(found);
    await vi.waitFor(() => expect(order).toEqual(["install", "restart"]));
    expect(shown).toHaveLength(1);
  });

  it("installs once when both offers of one update are pressed, and again only after a failure", async () => {
    const { offerUpdate } = await newPage();
    const { shown, toast } = toasts();
    let finish: (failure?: string) => void = () => {};
    const found = update(
      "0.3.0",
      vi.fn(() => new Promise<void>((resolve, reject) => (finish = (failure) => (failure ? reject(failure) : resolve())))),
    );
    offerUpdate(found, toast); // at launch
    offerUpdate(found, toast); // and again from "Check now"
    shown[0]?.action?.onClick();
    shown[1]?.action?.onClick();
    finish("Couldn't reach the update server.");
    await vi.waitFor(() => expect(shown).toHaveLength(3));
    expect(found.downloadAndInstall).toHaveBeenCalledTimes(1);
    expect(shown[2]).toMatchObject({ title: "Update didn’t complete", description: "Couldn't reach the update server." });

    shown[1]?.action?.onClick();
    shown[0]?.action?.onClick();
    finish();
    await vi.waitFor(() => expect(shellProcess.relaunch).toHaveBeenCalledTimes(1));
    expect(found.downloadAndInstall).toHaveBeenCalledTimes(2);
    expect(shown).toHaveLength(3);
  });

  it.each([
    ["the install", "The update's signature does not match the downloaded file.", true],
    ["the restart", "cannot restart: No such file or directory", false],
  ])("says so when %s fails", async (_, message, installFails) => {
    const found = update("0.3.0", vi.fn(() => (installFails ? Promise.reject(message) : Promise.resolve())));
    if (!installFails) shellProcess.relaunch.mockRejectedValue(message);
    const shown = await pressUpdateNow(found);
    await vi.waitFor(() => expect(shown).toHaveLength(2));
    expect(shown[1]).toEqual({ title: "Update didn’t complete", description: message, tone: "error" });
    expect(shellProcess.relaunch).toHaveBeenCalledTimes(installFails ? 0 : 1);
  });
});
