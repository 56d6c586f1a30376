import { describe, expect, it } from "vitest";

import { createNativeSource, type NativeSourceDeps } from "./nativeSource";
import type { DropKind } from "./types";

type Answer = unknown | Error;

/** Fake shell: records subscriptions, commands and unsubscriptions in one ordered log. */
function fakeDeps(answers: Record<string, Answer> = {}, options: { listenFails?: string; key?: Answer } = {}) {
  const log: string[] = [];
  const handlers = new Map<string, (payload: unknown) => void>();
  let dragHandler: Parameters<NativeSourceDeps["onDragDrop"]>[0] | undefined;
  let releaseListen: (() => void) | undefined;
  const deps: NativeSourceDeps = {
    invoke: (async (cmd: string, args: unknown) => {
      log.push(`invoke ${cmd} ${JSON.stringify(args)}`);
      const answer = answers[cmd];
      if (answer instanceof Error) throw answer.message;
      return answer ?? null;
    }) as NativeSourceDeps["invoke"],
    listen: async (event, handler) => {
      log.push(`listen ${event}`);
      // The subscription completes only when the test lets it.
      await new Promise<void>((resolve) => (releaseListen = resolve));
      if (options.listenFails) throw options.listenFails;
      log.push(`listening ${event}`);
      handlers.set(event, handler as (payload: unknown) => void);
      return () => {
        log.push(`unlisten ${event}`);
        handlers.delete(event);
      };
    },
    pickFolder: async (title) => {
      log.push(`pick ${title}`);
      return answers["pick"] ?? null;
    },
    onDragDrop: async (handler) => {
      dragHandler = handler;
      return () => log.push("drop unsubscribed");
    },
    ensureKey: async () => {
      log.push("ensureKey");
      if (options.key instanceof Error) throw options.key.message;
      return (options.key as string | undefined) ?? "dk_1";
    },
    server: "https://pictrail.test",
  };
  return {
    deps,
    log,
    emit: (event: string, payload: unknown) => handlers.get(event)?.(payload),
    drag: (event: Parameters<Parameters<NativeSourceDeps["onDragDrop"]>[0]>[0]) => dragHandler?.(event),
    /** Lets the pending subscription complete, once it has been asked for. */
    async subscribe() {
      while (!releaseListen) await Promise.resolve();
      const release = releaseListen;
      releaseListen = undefined;
      release();
      await new Promise((resolve) => setTimeout(resolve, 0));
    },
  };
}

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

describe("NativeSource.openPath and openFolder", () => {
  it("maps the photos: camera null or missing becomes \"\", a missing error null, the rest as received", async () => {
    const { camera: _camera, error: _error, ...bare } = nativePhoto;
    const { deps, log } = fakeDeps({
      cull_open_folder: [
        nativePhoto,
        { ...nativePhoto, id: "1", camera: null, error: "jpeg decode: premature end", aspect: null },
        { ...bare, id: "2", flag: "soft", group: 3, quality: 812.5 },
      ],
    });
    const folder = await createNativeSource(deps).openPath("/shoots/wedding/");
    expect(log).toEqual(['invoke cull_open_folder {"path":"/shoots/wedding/"}']);
    expect(folder.name).toBe("wedding");
    expect(folder.path).toBe("/shoots/wedding/");
    expect(folder.photos).toEqual([
      nativePhoto,
      { ...nativePhoto, id: "1", camera: "", error: "jpeg decode: premature end", aspect: null },
      { ...nativePhoto, id: "2", flag: "soft", group: 3, quality: 812.5, camera: "", error: null },
    ]);
  });

  it("rejects with the command's text", async () => {
    const { deps } = fakeDeps({ cull_open_folder: new Error("no photos (RAW or JPEG) in that folder") });
    await expect(createNativeSource(deps).openPath("/empty")).rejects.toBe("no photos (RAW or JPEG) in that folder");
  });

  it("names the picked folder, then opens it", async () => {
    const { deps, log } = fakeDeps({ pick: "C:\\Shoots\\Day1\\", cull_open_folder: [nativePhoto] });
    const names: string[] = [];
    const folder = await createNativeSource(deps).openFolder((name) => {
      names.push(name);
      log.push("named");
    });
    expect(log).toEqual(["pick Choose a shoot folder", "named", 'invoke cull_open_folder {"path":"C:\\\\Shoots\\\\Day1\\\\"}']);
    expect(names).toEqual(["Day1"]);
    expect(folder?.name).toBe("Day1");
  });

  it.each([[null], [undefined], [["/a", "/b"]], [""]])("resolves null without naming when the picker gives %j", async (picked) => {
    const { deps, log } = fakeDeps({ pick: picked });
    const names: string[] = [];
    await expect(createNativeSource(deps).openFolder((name) => names.push(name))).resolves.toBeNull();
    expect(names).toEqual([]);
    expect(log).toEqual(["pick Choose a shoot folder"]);
  });
});

describe("NativeSource.runCull", () => {
  it("subscribes, waits for the subscription, invokes, then unsubscribes and resolves with the four members", async () => {
    const shell = fakeDeps({
      cull_run: [{ id: "0", flag: "soft", group: null, quality: 10.5, extra: 1 }, { id: "1", flag: null, group: 2, quality: 0 }],
    });
    const progress: Array<[number, number]> = [];
    const pass = createNativeSource(shell.deps).runCull((done, total) => progress.push([done, total]));
    await Promise.resolve();
    expect(shell.log).toEqual(["listen cull-progress"]); // nothing invoked before the subscription is in place
    await shell.subscribe();
    const results = await pass;
    expect(shell.log).toEqual(["listen cull-progress", "listening cull-progress", "invoke cull_run {}", "unlisten cull-progress"]);
    expect(results).toEqual([
      { id: "0", flag: "soft", group: null, quality: 10.5 },
      { id: "1", flag: null, group: 2, quality: 0 },
    ]);
  });

  it("passes progress on as it arrives, unsorted, and nothing after the end", async () => {
    const shell = fakeDeps();
    let finish: (value: unknown) => void = () => {};
    shell.deps.invoke = (async (cmd: string) => {
      shell.log.push(`invoke ${cmd}`);
      return new Promise<unknown>((resolve) => (finish = resolve));
    }) as NativeSourceDeps["invoke"];
    const progress: Array<[number, number]> = [];
    const pass = createNativeSource(shell.deps).runCull((done, total) => progress.push([done, total]));
    await shell.subscribe();
    shell.emit("cull-progress", [0, 3]);
    shell.emit("cull-progress", [2, 3]);
    shell.emit("cull-progress", [1, 3]);
    finish([]);
    await pass;
    shell.emit("cull-progress", [3, 3]);
    expect(progress).toEqual([[0, 3], [2, 3], [1, 3]]);
  });

  it("unsubscribes after a failure, then rejects with the command's text", async () => {
    const shell = fakeDeps({ cull_run: new Error("no folder open") });
    const pass = expect(createNativeSource(shell.deps).runCull(() => {})).rejects.toBe("no folder open");
    await shell.subscribe();
    await pass;
    expect(shell.log).toEqual(["listen cull-progress", "listening cull-progress", "invoke cull_run {}", "unlisten cull-progress"]);
  });

  it("never invokes when the subscription fails", async () => {
    const shell = fakeDeps({}, { listenFails: "event bus gone" });
    const pass = expect(createNativeSource(shell.deps).runCull(() => {})).rejects.toBe("event bus gone");
    await shell.subscribe();
    await pass;
    expect(shell.log).toEqual(["listen cull-progress"]);
  });
});

describe("NativeSource.sendKeepers", () => {
  it("gets the key, points the device at the gallery, then sends the ids as numbers in the given order", async () => {
    const shell = fakeDeps({ cull_send_keepers: 1 });
    const progress: Array<[number, number]> = [];
    const send = createNativeSource(shell.deps).sendKeepers(["12", "0", "7"], "gal_9", (d, t) => progress.push([d, t]));
    await shell.subscribe();
    const outcome = await send;
    expect(shell.log).toEqual([
      "ensureKey",
      'invoke set_gallery {"server":"https://pictrail.test","key":"dk_1","galleryId":"gal_9"}',
      "listen send-progress",
      "listening send-progress",
      'invoke cull_send_keepers {"server":"https://pictrail.test","key":"dk_1","ids":[12,0,7]}',
      "unlisten send-progress",
    ]);
    expect(outcome).toEqual({ failures: 1, total: 3 });
  });

  it("passes each report's done and total on", async () => {
    const shell = fakeDeps();
    let finish: (value: unknown) => void = () => {};
    shell.deps.invoke = (async (cmd: string) => (cmd === "cull_send_keepers" ? new Promise<unknown>((r) => (finish = r)) : null)) as NativeSourceDeps["invoke"];
    const progress: Array<[number, number]> = [];
    const send = createNativeSource(shell.deps).sendKeepers(["0", "1"], "g", (d, t) => progress.push([d, t]));
    await shell.subscribe();
    shell.emit("send-progress", { done: 0, total: 2, name: "a.jpg", error: null });
    shell.emit("send-progress", { done: 1, total: 2, name: "a.jpg", error: "HTTP 500" });
    finish(0);
    await send;
    expect(progress).toEqual([[0, 2], [1, 2]]);
  });

  it.each([
    ["a failed sign-in", {}, { key: new Error("Sign-in didn’t complete.") }, "Sign-in didn’t complete.", ["ensureKey"]],
    [
      "a failed gallery switch",
      { set_gallery: new Error("Couldn't switch gallery.") },
      {},
      "Couldn't switch gallery.",
      ["ensureKey", 'invoke set_gallery {"server":"https://pictrail.test","key":"dk_1","galleryId":"g"}'],
    ],
  ])("stops at %s before anything is sent", async (_what, answers, options, error, expectedLog) => {
    const shell = fakeDeps(answers, options);
    await expect(createNativeSource(shell.deps).sendKeepers(["0"], "g", () => {})).rejects.toBe(error);
    expect(shell.log).toEqual(expectedLog);
  });

  it("unsubscribes after a failed send, then rejects", async () => {
    const shell = fakeDeps({ cull_send_keepers: new Error("no keepers among the ids") });
    const send = expect(createNativeSource(shell.deps).sendKeepers(["4"], "g", () => {})).rejects.toBe("no keepers among the ids");
    await shell.subscribe();
    await send;
    expect(shell.log.slice(-2)).toEqual(['invoke cull_send_keepers {"server":"https://pictrail.test","key":"dk_1","ids":[4]}', "unlisten send-progress"]);
  });
});

describe("NativeSource.focus and onDrop", () => {
  it("focuses without waiting and ignores a failure", async () => {
    const shell = fakeDeps({ cull_focus: new Error("no folder open") });
    expect(createNativeSource(shell.deps).focus?.(42)).toBeUndefined();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(shell.log).toEqual(['invoke cull_focus {"index":42}']);
  });

  it("reports entering and moving as over (paths only on entering), leaving and dropping", async () => {
    const shell = fakeDeps();
    const seen: Array<[string[], DropKind]> = [];
    const stop = await createNativeSource(shell.deps).onDrop!((paths, kind) => seen.push([paths, kind]));
    const position = { x: 4, y: 8 };
    shell.drag({ type: "enter", paths: ["/shoots/day1"], position });
    shell.drag({ type: "over", position });
    shell.drag({ type: "leave" });
    shell.drag({ type: "enter", paths: ["/shoots/day2", "/x"], position });
    shell.drag({ type: "drop", paths: ["/shoots/day2", "/x"], position });
    expect(seen).toEqual([
      [["/shoots/day1"], "over"],
      [[], "over"],
      [[], "leave"],
      [["/shoots/day2", "/x"], "over"],
      [["/shoots/day2", "/x"], "drop"],
    ]);
    stop();
    expect(shell.log).toEqual(["drop unsubscribed"]);
  });
});
