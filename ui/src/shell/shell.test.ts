// The shell modules over a fake bridge: what they send, and how deliveries reach handlers.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

type Handler = (event: { event: string; id: number; payload: unknown }) => void;

class FakeBridge {
  label = "main";
  calls: Array<[string, Record<string, unknown> | undefined]> = [];
  answers = new Map<string, unknown>();
  listeners = new Map<number, { event: string; handler: Handler }>();
  unlistened: number[] = [];
  nextId = 1;

  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown> {
    this.calls.push([cmd, args]);
    const answer = this.answers.get(cmd);
    return answer instanceof Error ? Promise.reject(answer.message) : Promise.resolve(answer ?? null);
  }
  async listen(event: string, handler: Handler): Promise<number> {
    const id = this.nextId++;
    this.listeners.set(id, { event, handler });
    return id;
  }
  async unlisten(_event: string, id: number): Promise<void> {
    this.unlistened.push(id);
    this.listeners.delete(id);
  }
  deliver(event: string, payload: unknown) {
    for (const [id, entry] of this.listeners) if (entry.event === event) entry.handler({ event, id, payload });
  }
}

let bridge: FakeBridge;

beforeEach(() => {
  bridge = new FakeBridge();
  vi.stubGlobal("window", { __PICTRAIL__: bridge });
  vi.resetModules();
});
afterEach(() => vi.unstubAllGlobals());

describe("core", () => {
  it("passes the command and its arguments, an empty object when none", async () => {
    const { invoke, inDesktopShell } = await import("./core");
    expect(inDesktopShell).toBe(true);
    bridge.answers.set("cull_run", [{ id: "0" }]);
    await expect(invoke("cull_run")).resolves.toEqual([{ id: "0" }]);
    await invoke("cull_focus", { index: 3 });
    expect(bridge.calls).toEqual([
      ["cull_run", {}],
      ["cull_focus", { index: 3 }],
    ]);
  });

  it("rejects with the plain text", async () => {
    const { invoke } = await import("./core");
    bridge.answers.set("cull_run", new Error("no folder open"));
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
    bridge.deliver("cull-progress", [0, 3]);
    bridge.deliver("send-progress", { done: 1 });
    unlisten();
    unlisten();
    bridge.deliver("cull-progress", [1, 3]);
    expect(seen).toEqual([[0, 3]]);
    expect(bridge.unlistened).toEqual([1]);
  });

  it("once takes only the first delivery", async () => {
    const { once } = await import("./event");
    const seen: unknown[] = [];
    await once("upload", (e) => seen.push(e.payload));
    bridge.deliver("upload", "a");
    bridge.deliver("upload", "b");
    expect(seen).toEqual(["a"]);
  });
});

describe("window", () => {
  it("maps the four drag-and-drop events and ends all subscriptions", async () => {
    const { getCurrentWindow } = await import("./window");
    const seen: unknown[] = [];
    const unlisten = await getCurrentWindow().onDragDropEvent((e) => seen.push(e));
    const position = { x: 10, y: 20 };
    bridge.deliver("shell:drag-enter", { paths: ["/shoot"], position });
    bridge.deliver("shell:drag-over", { position });
    bridge.deliver("shell:drag-drop", { paths: ["/shoot"], position });
    bridge.deliver("shell:drag-leave", null);
    expect(seen).toEqual([
      { type: "enter", paths: ["/shoot"], position },
      { type: "over", position },
      { type: "drop", paths: ["/shoot"], position },
      { type: "leave" },
    ]);
    unlisten();
    expect(bridge.listeners.size).toBe(0);
  });

  it("asks the shell by operation name", async () => {
    const { getCurrentWindow } = await import("./window");
    bridge.answers.set("window:is_maximized", true);
    const win = getCurrentWindow();
    await win.show();
    await win.setFocus();
    await expect(win.isMaximized()).resolves.toBe(true);
    expect(bridge.calls.map(([cmd]) => cmd)).toEqual(["window:show", "window:set_focus", "window:is_maximized"]);
  });
});

describe("dialog, updater, process", () => {
  it("sends the picker's options and passes its answer on", async () => {
    const { open } = await import("./dialog");
    bridge.answers.set("dialog:open", "/shoots/wedding");
    await expect(open({ directory: true, title: "Choose a shoot folder" })).resolves.toBe("/shoots/wedding");
    expect(bridge.calls[0]).toEqual(["dialog:open", { directory: true, title: "Choose a shoot folder" }]);
  });

  it("gives no update when the check finds none, and an update object otherwise", async () => {
    const { check } = await import("./updater");
    await expect(check()).resolves.toBeNull();
    bridge.answers.set("updater:check", { version: "0.3.0", currentVersion: "0.2.0" });
    const update = await check();
    expect(update?.version).toBe("0.3.0");
    await update?.downloadAndInstall();
    const { relaunch } = await import("./process");
    await relaunch();
    expect(bridge.calls.slice(-2)).toEqual([
      ["updater:download_and_install", { version: "0.3.0" }],
      ["process:restart", {}],
    ]);
  });
});
