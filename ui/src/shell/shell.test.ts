// The shell modules over a fake bridge: what they send, and how deliveries reach handlers.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { FakeBridge } from "../test/fakeBridge";

let bridge: FakeBridge;

beforeEach(() => {
  bridge = new FakeBridge();
  bridge.install();
  vi.resetModules();
});
afterEach(() => vi.unstubAllGlobals());

describe("core", () => {
  it("passes the command and its arguments, an empty object when none", async () => {
    const { invoke, inDesktopShell } = await import("./core");
    expect(inDesktopShell).toBe(true);
    bridge.answer("cull_run", [{ id: "0" }]).answer("cull_focus", null);
    await expect(invoke("cull_run")).resolves.toEqual([{ id: "0" }]);
    await invoke("cull_focus", { index: 3 });
    expect(bridge.calls()).toEqual([
      { cmd: "cull_run", args: {} },
      { cmd: "cull_focus", args: { index: 3 } },
    ]);
  });

  it("rejects with the plain text", async () => {
    const { invoke } = await import("./core");
    bridge.fail("cull_run", "no folder open");
    await expect(invoke("cull_run")).rejects.toBe("no folder open");
  });

  it("rejects every call outside the desktop application", async () => {
    vi.stubGlobal("window", {});
    const { invoke, inDesktopShell, NOT_IN_SHELL } = await import("./core");
    expect(inDesktopShell).toBe(false);
    await expect(invoke("cull_run")).rejects.toBe(NOT_IN_SHELL);
    const { listen } = await import("./event");
    await expect(listen("upload", () => {})).rejects.toBe(NOT_IN_SHELL);
  });
});

describe("event", () => {
  it("delivers payloads until unlistened, and unlistens once", async () => {
    const { listen } = await import("./event");
    const seen: unknown[] = [];
    const unlisten = await listen<[number, number]>("cull-progress", (e) => seen.push(e.payload));
    bridge.emit("cull-progress", [0, 3]);
    bridge.emit("send-progress", { done: 1 });
    unlisten();
    unlisten();
    bridge.emit("cull-progress", [1, 3]);
    expect(seen).toEqual([[0, 3]]);
    expect(bridge.log.filter((entry) => entry.kind === "unlisten")).toEqual([
      { kind: "unlisten", event: "cull-progress", id: 1 },
    ]);
  });

  it("once takes only the first delivery", async () => {
    const { once } = await import("./event");
    const seen: unknown[] = [];
    await once("upload", (e) => seen.push(e.payload));
    bridge.emit("upload", "a");
    bridge.emit("upload", "b");
    expect(seen).toEqual(["a"]);
  });
});

describe("window", () => {
  it("maps the four drag-and-drop events and ends all subscriptions", async () => {
    const { getCurrentWindow } = await import("./window");
    const seen: unknown[] = [];
    const unlisten = await getCurrentWindow().onDragDropEvent((e) => seen.push(e));
    const position = { x: 10, y: 20 };
    bridge.emit("shell:drag-enter", { paths: ["/shoot"], position });
    bridge.emit("shell:drag-over", { position });
    bridge.emit("shell:drag-drop", { paths: ["/shoot"], position });
    bridge.emit("shell:drag-leave", null);
    expect(seen).toEqual([
      { type: "enter", paths: ["/shoot"], position },
      { type: "over", position },
      { type: "drop", paths: ["/shoot"], position },
      { type: "leave" },
    ]);
    unlisten();
    expect(bridge.listened()).toEqual([]);
  });

  it("asks the shell by operation name", async () => {
    const { getCurrentWindow } = await import("./window");
    bridge.answer("window:show", null).answer("window:set_focus", null).answer("window:is_maximized", true);
    const win = getCurrentWindow();
    await win.show();
    await win.setFocus();
    await expect(win.isMaximized()).resolves.toBe(true);
    expect(bridge.calls().map(({ cmd }) => cmd)).toEqual(["window:show", "window:set_focus", "window:is_maximized"]);
  });
});

describe("dialog, updater, process", () => {
  it("sends the picker's options and passes its answer on", async () => {
    const { open } = await import("./dialog");
    bridge.answer("dialog:open", "/shoots/wedding");
    await expect(open({ directory: true, title: "Choose a shoot folder" })).resolves.toBe("/shoots/wedding");
    expect(bridge.calls()[0]).toEqual({ cmd: "dialog:open", args: { directory: true, title: "Choose a shoot folder" } });
  });

  it("gives no update when the check finds none, and an update object otherwise", async () => {
    const { check } = await import("./updater");
    bridge.answer("updater:check", null);
    await expect(check()).resolves.toBeNull();
    bridge.answer("updater:check", { version: "0.3.0", currentVersion: "0.2.0" });
    bridge.answer("updater:download_and_install", null).answer("process:restart", null);
    const update = await check();
    expect(update?.version).toBe("0.3.0");
    await update?.downloadAndInstall();
    const { relaunch } = await import("./process");
    await relaunch();
    expect(bridge.calls().slice(-2)).toEqual([
      { cmd: "updater:download_and_install", args: { version: "0.3.0" } },
      { cmd: "process:restart", args: {} },
    ]);
  });

  it("keeps the check's date and notes, and leaves them out when the shell gives none", async () => {
    const { check } = await import("./updater");
    bridge.answer("updater:check", { version: "0.3.0", currentVersion: "0.2.0", date: "2025-01-31", body: "Faster." });
    expect(await check()).toMatchObject({ version: "0.3.0", currentVersion: "0.2.0", date: "2025-01-31", body: "Faster." });
    bridge.answer("updater:check", { version: "0.3.0", currentVersion: "0.2.0", date: null });
    expect(await check()).toMatchObject({ date: undefined, body: undefined });
  });

  it.each([
    ["a bare version", "0.3.0", "the answer should be an object, not string"],
    ["no version", { currentVersion: "0.2.0" }, "version should be a text, not undefined"],
    ["a numeric version", { version: 3, currentVersion: "0.2.0" }, "version should be a text, not number"],
    ["no current version", { version: "0.3.0" }, "currentVersion should be a text, not undefined"],
    ["notes that are not text", { version: "0.3.0", currentVersion: "0.2.0", body: ["a"] }, "body should be a text"],
  ])("refuses a check answer with %s, in plain text", async (_, answer, message) => {
    const { check } = await import("./updater");
    bridge.answer("updater:check", answer);
    const outcome = await check().catch((error: unknown) => error);
    expect(typeof outcome).toBe("string");
    expect(outcome).toMatch(/^updater:check gave an answer of the wrong shape: /);
    expect(outcome).toContain(message);
  });
});
