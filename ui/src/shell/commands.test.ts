// The typed command map over the shared fake bridge: what is sent, what comes back, and what is refused.
import { afterEach, describe, expect, it, vi } from "vitest";

import { createInvokeCommand, decodeResult } from "./commands";
import { FakeBridge } from "../test/fakeBridge";

afterEach(() => vi.unstubAllGlobals());

const photo = {
  id: "0",
  name: "DSC0001.ARW",
  thumbUrl: "preview://localhost/0?s=t&v=1",
  displayUrl: "preview://localhost/0?s=d&v=1",
  aspect: 1.5,
  flag: null,
  group: null,
  quality: 0,
  camera: "Sony",
  error: null,
};

describe("invokeCommand", () => {
  it("sends the arguments (an empty object when none) and passes checked results on", async () => {
    const bridge = new FakeBridge()
      .answer("cull_run", [{ id: "0", flag: "soft", group: 2, quality: 120.5 }])
      .answer("read_device_key", { key: null, protected: true })
      .answer("cull_focus", null);
    const invoke = bridge.invokeCommand;
    await expect(invoke("cull_run")).resolves.toEqual([{ id: "0", flag: "soft", group: 2, quality: 120.5 }]);
    await expect(invoke("read_device_key")).resolves.toEqual({ key: null, protected: true });
    await invoke("cull_focus", { index: 3 });
    expect(bridge.calls()).toEqual([
      { cmd: "cull_run", args: {} },
      { cmd: "read_device_key", args: {} },
      { cmd: "cull_focus", args: { index: 3 } },
    ]);
  });

  it("rejects with the command's plain text", async () => {
    const invoke = new FakeBridge().fail("cull_run", "no folder open").invokeCommand;
    await expect(invoke("cull_run")).rejects.toBe("no folder open");
  });

  it.each([
    ["sign_in", 42, "sign_in gave an answer of the wrong shape: the answer should be a text, not number"],
    ["cull_open_folder", [{ ...photo, aspect: "wide" }], "[0].aspect should be a number, not string"],
    ["cull_run", [{ id: "0", flag: "blurry", group: null, quality: 0 }], '[0].flag should be "soft" or'],
    ["list_galleries", { galleries: [] }, "the answer should be a list, not object"],
    ["cull_send_keepers", 1.5, "should be an integer"],
    ["read_device_key", { key: "k" }, "protected should be true or false, not undefined"],
  ] as const)("refuses a %s answer of the wrong shape", async (cmd, answer, message) => {
    const invoke = new FakeBridge().answer(cmd, answer).invokeCommand;
    const outcome = await (invoke as (cmd: string) => Promise<unknown>)(cmd).catch((error: unknown) => error);
    expect(typeof outcome).toBe("string");
    expect(outcome).toContain(message);
  });

  it("reads missing optional members as null and keeps null numbers", () => {
    const { camera: _camera, error: _error, ...bare } = photo;
    expect(decodeResult("cull_open_folder", [{ ...bare, aspect: null }])).toEqual([
      { ...bare, aspect: null, camera: null, error: null },
    ]);
    expect(decodeResult("device_status", { label: "Studio" })).toEqual({ label: "Studio", gallery: null });
  });

  it("rejects outside the desktop application", async () => {
    vi.stubGlobal("window", {});
    vi.resetModules();
    const { invokeCommand, NOT_IN_SHELL, inDesktopShell } = await import("./commands");
    expect(inDesktopShell).toBe(false);
    await expect(invokeCommand("stop_uploader")).rejects.toBe(NOT_IN_SHELL);
  });

  it("passes a non-command rejection through unchanged", async () => {
    const invoke = createInvokeCommand(() => Promise.reject("Folder not found."));
    await expect(invoke("start_uploader", { config: { server: "s", key: "k", folder: "/x" } })).rejects.toBe(
      "Folder not found.",
    );
  });
});

describe("listenEvent", () => {
  it("subscribes, delivers checked payloads, and ends once; the fake records the order", async () => {
    const bridge = new FakeBridge().answer("cull_run", []).install();
    vi.resetModules();
    const { listenEvent, invokeCommand } = await import("./commands");
    const seen: unknown[] = [];
    const unlisten = await listenEvent("cull-progress", (payload) => seen.push(payload));
    bridge.emit("cull-progress", [0, 3]);
    await invokeCommand("cull_run");
    bridge.emit("send-progress", { done: 1, total: 2, name: "a.jpg", error: null });
    unlisten();
    unlisten();
    bridge.emit("cull-progress", [1, 3]);
    expect(seen).toEqual([[0, 3]]);
    expect(bridge.log).toEqual([
      { kind: "listen", event: "cull-progress", id: 1 },
      { kind: "invoke", cmd: "cull_run", args: {} },
      { kind: "unlisten", event: "cull-progress", id: 1 },
    ]);
    bridge.uninstall();
  });

  it("drops a payload of the wrong shape and reports it", async () => {
    vi.useFakeTimers();
    const bridge = new FakeBridge().install();
    vi.resetModules();
    const { listenEvent } = await import("./commands");
    const seen: unknown[] = [];
    await listenEvent("upload", (payload) => seen.push(payload));
    bridge.emit("upload", { id: "/a.jpg", name: "a.jpg", status: "sent", message: "" });
    bridge.emit("upload", { id: "/a.jpg", name: "a.jpg", status: "done", message: "" });
    expect(seen).toEqual([{ id: "/a.jpg", name: "a.jpg", status: "done", message: "" }]);
    expect(() => vi.runAllTimers()).toThrow(/upload: status should be/);
    bridge.uninstall();
  });
});

describe("the fake bridge", () => {
  it("holds calls until the test answers them, oldest first", async () => {
    const bridge = new FakeBridge().hold("sign_in");
    const first = bridge.invokeCommand("sign_in", { server: "a" });
    const second = bridge.invokeCommand("sign_in", { server: "b" });
    expect(bridge.waiting("sign_in").map((c) => c.args)).toEqual([{ server: "a" }, { server: "b" }]);
    bridge.reject("sign_in", "Sign-in timed out.");
    bridge.settle("sign_in", "key-b");
    await expect(first).rejects.toBe("Sign-in timed out.");
    await expect(second).resolves.toBe("key-b");
    await expect(bridge.invokeCommand("sign_out", { server: "a", key: "k" })).rejects.toMatch(/no answer for sign_out/);
  });
});
