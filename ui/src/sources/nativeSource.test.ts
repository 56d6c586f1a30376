import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { nativeSource } from "./nativeSource";
import type { DropKind, PhotoSource } from "./types";
import { recentFolderStore } from "../cull/recentFolders";
import { FakeBridge } from "../test/fakeBridge";

let bridge: FakeBridge;
let keyCalls: number;
let keyFailure: string | null;
let source: PhotoSource;

beforeEach(() => {
  bridge = new FakeBridge().install();
  keyCalls = 0;
  keyFailure = null;
  source = nativeSource({
    ensureKey: async () => {
      keyCalls++;
      if (keyFailure) throw keyFailure;
      return "dk_1";
    },
    server: "https://pictrail.test",
  });
});
afterEach(() => {
  bridge.uninstall();
  vi.unstubAllGlobals();
});

/** The log as short lines: "listen cull-progress", "invoke cull_run {}", "unlisten cull-progress". */
const lines = () =>
  bridge.log.map((entry) => (entry.kind === "invoke" ? `invoke ${entry.cmd} ${JSON.stringify(entry.args)}` : `${entry.kind} ${entry.event}`));

const nativePhoto = {
  id: "0",
  name: "IMG_0001.CR3",
  thumbUrl: "preview://localhost/0?s=t&v=1",
  displayUrl: "preview://localhost/0?s=d&v=1",
  aspect: 1.5,
  flag: null,
  group: null,
  quality: 0,
  camera: "Canon EOS R5",
  error: null,
};

/** Makes the bridge's subscriptions wait until the test lets them complete. */
function holdSubscriptions(): () => Promise<void> {
  const listen = bridge.listen;
  const waiting: Array<() => void> = [];
  bridge.listen = (event, handler) => new Promise((resolve) => waiting.push(() => resolve(listen(event, handler))));
  return async () => {
    while (waiting.length === 0) await Promise.resolve();
    waiting.shift()!();
    await new Promise((resolve) => setTimeout(resolve, 0));
  };
}

describe("NativeSource.openPath and openFolder", () => {
  it("maps the photos: camera null or missing becomes \"\", a missing error null, the rest as received", async () => {
    const { camera: _camera, error: _error, ...bare } = nativePhoto;
    bridge.answer("cull_open_folder", [
      nativePhoto,
      { ...nativePhoto, id: "1", camera: null, error: "jpeg decode: premature end", aspect: null },
      { ...bare, id: "2", flag: "soft", group: 3, quality: 812.5 },
    ]);
    const folder = await source.openPath("/shoots/wedding/");
    expect(lines()).toEqual(['invoke cull_open_folder {"path":"/shoots/wedding/"}']);
    expect(folder.name).toBe("wedding");
    expect(folder.path).toBe("/shoots/wedding/");
    expect(folder.photos).toEqual([
      nativePhoto,
      { ...nativePhoto, id: "1", camera: "", error: "jpeg decode: premature end", aspect: null },
      { ...nativePhoto, id: "2", flag: "soft", group: 3, quality: 812.5, camera: "", error: null },
    ]);
  });

  it("rejects with the command's text", async () => {
    bridge.fail("cull_open_folder", "no photos (RAW or JPEG) in that folder");
    await expect(source.openPath("/empty")).rejects.toBe("no photos (RAW or JPEG) in that folder");
  });

  it("names the picked folder, then opens it", async () => {
    bridge.answer("dialog:open", "C:\\Shoots\\Day1\\").answer("cull_open_folder", [nativePhoto]);
    const events: string[] = [];
    const folder = await source.openFolder((name) => events.push(`named ${name} after ${bridge.log.length} calls`));
    expect(lines()).toEqual([
      'invoke dialog:open {"directory":true,"multiple":false,"title":"Choose a shoot folder"}',
      'invoke cull_open_folder {"path":"C:\\\\Shoots\\\\Day1\\\\"}',
    ]);
    expect(events).toEqual(["named Day1 after 1 calls"]);
    expect(folder?.name).toBe("Day1");
  });

  it("opens the picker near the folder opened last", async () => {
    recentFolderStore.opened({ path: "/shoots/Day1", name: "Day1", count: 3 });
    try {
      bridge.answer("dialog:open", null);
      await source.openFolder();
      expect(bridge.calls("dialog:open")[0]!.args).toEqual({
        directory: true,
        multiple: false,
        title: "Choose a shoot folder",
        defaultPath: "/shoots/Day1",
      });
    } finally {
      recentFolderStore.forget("/shoots/Day1");
    }
  });

  it.each([[null], [["/a", "/b"]], [""]])("resolves null without naming when the picker gives %j", async (picked) => {
    bridge.answer("dialog:open", picked);
    const names: string[] = [];
    await expect(source.openFolder((name) => names.push(name))).resolves.toBeNull();
    expect(names).toEqual([]);
    expect(bridge.calls("cull_open_folder")).toEqual([]);
  });
});

describe("NativeSource.runCull", () => {
  it("subscribes, waits for the subscription, invokes, then unsubscribes and resolves with the four members", async () => {
    const subscribe = holdSubscriptions();
    bridge.answer("cull_run", [
      { id: "0", flag: "soft", group: null, quality: 10.5 },
      { id: "1", flag: null, group: 2, quality: 0 },
    ]);
    const pass = source.runCull(() => {});
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(bridge.log).toEqual([]); // nothing is invoked before the subscription is in place
    await subscribe();
    await expect(pass).resolves.toEqual([
      { id: "0", flag: "soft", group: null, quality: 10.5 },
      { id: "1", flag: null, group: 2, quality: 0 },
    ]);
    expect(lines()).toEqual(["listen cull-progress", "invoke cull_run {}", "unlisten cull-progress"]);
  });

  it("passes progress on as it arrives, unsorted, and nothing after the end", async () => {
    bridge.hold("cull_run");
    const progress: Array<[number, number]> = [];
    const pass = source.runCull((done, total) => progress.push([done, total]));
    await vi.waitFor(() => expect(bridge.waiting("cull_run")).toHaveLength(1));
    bridge.emit("cull-progress", [0, 3]);
    bridge.emit("cull-progress", [2, 3]);
    bridge.emit("cull-progress", [1, 3]);
    bridge.settle("cull_run", []);
    await pass;
    bridge.emit("cull-progress", [3, 3]);
    expect(progress).toEqual([[0, 3], [2, 3], [1, 3]]);
  });

  it("unsubscribes after a failure, then rejects with the command's text", async () => {
    bridge.fail("cull_run", "no folder open");
    await expect(source.runCull(() => {})).rejects.toBe("no folder open");
    expect(lines()).toEqual(["listen cull-progress", "invoke cull_run {}", "unlisten cull-progress"]);
  });

  it("never invokes when the subscription fails", async () => {
    bridge.listen = async () => {
      throw "event bus gone";
    };
    await expect(source.runCull(() => {})).rejects.toBe("event bus gone");
    expect(bridge.log).toEqual([]);
  });
});

describe("NativeSource.sendKeepers", () => {
  it("gets the key, points the device at the gallery, then sends the ids as numbers in the given order", async () => {
    bridge.answer("set_gallery", null).answer("cull_send_keepers", 1);
    const outcome = await source.sendKeepers(["12", "0", "7"], "gal_9", () => {});
    expect(keyCalls).toBe(1);
    expect(lines()).toEqual([
      'invoke set_gallery {"server":"https://pictrail.test","key":"dk_1","galleryId":"gal_9"}',
      "listen send-progress",
      'invoke cull_send_keepers {"server":"https://pictrail.test","key":"dk_1","ids":[12,0,7]}',
      "unlisten send-progress",
    ]);
    expect(outcome).toEqual({ failures: 1, total: 3 });
  });

  it("waits for the progress subscription before sending, and passes each report's done and total on", async () => {
    const subscribe = holdSubscriptions();
    bridge.answer("set_gallery", null).hold("cull_send_keepers");
    const progress: Array<[number, number]> = [];
    const send = source.sendKeepers(["0", "1"], "g", (done, total) => progress.push([done, total]));
    await vi.waitFor(() => expect(bridge.calls("set_gallery")).toHaveLength(1));
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(bridge.calls("cull_send_keepers")).toEqual([]);
    await subscribe();
    bridge.emit("send-progress", { done: 0, total: 2, name: "a.jpg", error: null });
    bridge.emit("send-progress", { done: 1, total: 2, name: "a.jpg", error: "HTTP 500" });
    bridge.settle("cull_send_keepers", 0);
    await expect(send).resolves.toEqual({ failures: 0, total: 2 });
    expect(progress).toEqual([[0, 2], [1, 2]]);
  });

  it("sends nothing when no key results", async () => {
    keyFailure = "Sign-in didn’t complete.";
    await expect(source.sendKeepers(["0"], "g", () => {})).rejects.toBe("Sign-in didn’t complete.");
    expect(bridge.log).toEqual([]);
  });

  it("sends nothing when the gallery cannot be switched", async () => {
    bridge.fail("set_gallery", "Couldn't switch gallery.");
    await expect(source.sendKeepers(["0"], "g", () => {})).rejects.toBe("Couldn't switch gallery.");
    expect(lines()).toEqual(['invoke set_gallery {"server":"https://pictrail.test","key":"dk_1","galleryId":"g"}']);
  });

  it("unsubscribes after a failed send, then rejects", async () => {
    bridge.answer("set_gallery", null).fail("cull_send_keepers", "no keepers among the ids");
    await expect(source.sendKeepers(["4"], "g", () => {})).rejects.toBe("no keepers among the ids");
    expect(lines().slice(-3)).toEqual([
      "listen send-progress",
      'invoke cull_send_keepers {"server":"https://pictrail.test","key":"dk_1","ids":[4]}',
      "unlisten send-progress",
    ]);
  });
});

describe("NativeSource.focus and onDrop", () => {
  it("focuses without waiting and ignores a failure", async () => {
    bridge.fail("cull_focus", "no folder open");
    expect(source.focus?.(42)).toBeUndefined();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(lines()).toEqual(['invoke cull_focus {"index":42}']);
  });

  it("reports entering and moving as over (paths only on entering), leaving and dropping", async () => {
    const seen: Array<[string[], DropKind]> = [];
    const stop = await source.onDrop!((paths, kind) => seen.push([paths, kind]));
    const position = { x: 4, y: 8 };
    bridge.emit("shell:drag-enter", { paths: ["/shoots/day1"], position });
    bridge.emit("shell:drag-over", { position });
    bridge.emit("shell:drag-leave", null);
    bridge.emit("shell:drag-enter", { paths: ["/shoots/day2", "/x"], position });
    bridge.emit("shell:drag-drop", { paths: ["/shoots/day2", "/x"], position });
    expect(seen).toEqual([
      [["/shoots/day1"], "over"],
      [[], "over"],
      [[], "leave"],
      [["/shoots/day2", "/x"], "over"],
      [["/shoots/day2", "/x"], "drop"],
    ]);
    stop();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(bridge.listened()).toEqual([]);
  });
});
