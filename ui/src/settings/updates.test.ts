import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { AvailableUpdate, Toasts } from "./updates";
import { createToastQueue, type ToastOptions } from "../frame/toasts";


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

/** A toast queue of the test's own: `shown` lists every toast shown, in order; `onScreen` what is on screen now. */
function toasts() {
  const queue = createToastQueue();
  const shown: ToastOptions[] = [];
  const ids: number[] = [];
  const toast: Toasts = {
    toast: (options) => {
      shown.push(options);
      ids.push(queue.toast(options));
      return ids[ids.length - 1]!;
    },
    update: queue.update,
    dismiss: queue.dismiss,
  };
  const onScreen = () =>
    queue
      .getSnapshot()
      .filter((t) => !t.leaving)
      .map((t) => ({ title: t.title, description: t.description, busy: t.busy ?? false, action: t.action?.label }));
  return { shown, ids, toast, onScreen };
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
  const offered = { title: "Pictrail 0.3.0 is available", description: "Installs in the background, then restarts.",
    busy: false, action: "Update now" };
  const downloading = { title: "Pictrail 0.3.0 is available",
    description: "Downloading… It stops if it takes longer than 10 minutes.", busy: true, action: undefined };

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

  it("shows the download running in the offer toast, installs the update, then restarts", async () => {
    const { offerUpdate } = await newPage();
    const { shown, toast, onScreen } = toasts();
    const order: string[] = [];
    let finish = () => {};
    const found = update("0.3.0", vi.fn(() => new Promise<void>((resolve) => (finish = () => {
      order.push("install");
      resolve();
    }))));
    shellProcess.relaunch.mockImplementation(async () => void order.push("restart"));
    offerUpdate(found, toast);
    expect(onScreen()).toEqual([offered]);
    shown[0]?.action?.onClick();
    expect(onScreen()).toEqual([downloading]);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(onScreen()).toEqual([downloading]); // it stays while the download runs
    finish();
    await vi.waitFor(() => expect(order).toEqual(["install", "restart"]));
    expect(shown).toHaveLength(1);
  });

  it("installs once when both offers of one update are pressed, and again only after a failure", async () => {
    const { offerUpdate } = await newPage();
    const { shown, toast, onScreen } = toasts();
    let finish: (failure?: string) => void = () => {};
    const found = update(
      "0.3.0",
      vi.fn(() => new Promise<void>((resolve, reject) => (finish = (failure) => (failure ? reject(failure) : resolve())))),
    );
    offerUpdate(found, toast); // at launch
    offerUpdate(found, toast); // and again from "Check now"
    shown[0]?.action?.onClick();
    shown[1]?.action?.onClick(); // the same update is on its way: this offer goes
    expect(onScreen()).toEqual([downloading]);
    finish("Couldn't reach the update server.");
    await vi.waitFor(() => expect(shown).toHaveLength(3));
    expect(found.downloadAndInstall).toHaveBeenCalledTimes(1);
    expect(shown[2]).toMatchObject({ title: "Update didn’t complete", description: "Couldn't reach the update server." });
    // Offered again after the failure.
    expect(onScreen()).toEqual([offered, expect.objectContaining({ title: "Update didn’t complete" })]);

    shown[0]?.action?.onClick();
    expect(onScreen()[0]).toEqual(downloading);
    finish();
    await vi.waitFor(() => expect(shellProcess.relaunch).toHaveBeenCalledTimes(1));
    expect(found.downloadAndInstall).toHaveBeenCalledTimes(2);
    expect(shown).toHaveLength(3);
  });

  it.each([
    ["the install", "The download from the update server took longer than 10 minutes: stopped.", true],
    ["the restart", "cannot restart: No such file or directory", false],
  ])("says so when %s fails", async (_, message, installFails) => {
    const { offerUpdate } = await newPage();
    const { shown, toast } = toasts();
    const found = update("0.3.0", vi.fn(() => (installFails ? Promise.reject(message) : Promise.resolve())));
    if (!installFails) shellProcess.relaunch.mockRejectedValue(message);
    offerUpdate(found, toast);
    shown[0]?.action?.onClick();
    await vi.waitFor(() => expect(shown).toHaveLength(2));
    expect(shown[1]).toEqual({ title: "Update didn’t complete", description: message, tone: "error" });
    expect(shellProcess.relaunch).toHaveBeenCalledTimes(installFails ? 0 : 1);
  });

  it("does not bring back an offer dismissed while its download ran; a failure is still told", async () => {
    const { offerUpdate } = await newPage();
    const { shown, ids, toast, onScreen } = toasts();
    let fail = () => {};
    const found = update("0.3.0", vi.fn(() => new Promise<void>((_, reject) => (fail = () => reject("offline")))));
    offerUpdate(found, toast);
    shown[0]?.action?.onClick();
    toast.dismiss(ids[0]!);
    await vi.advanceTimersByTimeAsync(1000);
    fail();
    await vi.waitFor(() => expect(shown).toHaveLength(2));
    expect(onScreen()).toEqual([
      { title: "Update didn’t complete", description: "offline", busy: false, action: undefined },
    ]);
  });
});
