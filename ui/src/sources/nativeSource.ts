// The application's source: every operation is one or two native commands, with the progress events of the
// two long ones followed around them. Loaded on demand, only inside the application.
import { listen as listenShell } from "../shell/event";
import { open as openDialog } from "../shell/dialog";
import { invoke as invokeShell } from "../shell/core";
import { getCurrentWindow, type DragDropEvent } from "../shell/window";
import type { DropHandler, Flag, OpenedFolder, Photo, PhotoSource, ProgressHandler, SendOutcome } from "./types";
import { folderName } from "./folderName";

/** A photo as cull_open_folder sends it: camera and error may be null or missing. */
export interface NativePhoto {
  id: string;
  name: string;
  thumbUrl: string;
  displayUrl: string;
  aspect: number;
  flag: Flag | null;
  group: number | null;
  quality: number;
  camera?: string | null;
  error?: string | null;
}

export interface NativeCullResult {
  id: string;
  flag: Flag | null;
  group: number | null;
  quality: number;
}

interface NativeCommands {
  cull_open_folder: { args: { path: string }; result: NativePhoto[] };
  cull_run: { args: Record<string, never>; result: NativeCullResult[] };
  cull_focus: { args: { index: number }; result: null };
  set_gallery: { args: { server: string; key: string; galleryId: string }; result: null };
  cull_send_keepers: { args: { server: string; key: string; ids: number[] }; result: number };
}

export type NativeInvoke = <K extends keyof NativeCommands>(
  cmd: K,
  args: NativeCommands[K]["args"],
) => Promise<NativeCommands[K]["result"]>;

/** What the native source calls; the defaults are the shell's own. */
export interface NativeSourceDeps {
  invoke: NativeInvoke;
  /** Subscribes to a native event; the subscription is in place when the promise resolves. */
  listen: <T>(event: string, handler: (payload: T) => void) => Promise<() => void>;
  /** The shell's folder picker: a path, or anything else when the user cancelled. */
  pickFolder: (title: string) => Promise<unknown>;
  /** The window's drag-and-drop events. */
  onDragDrop: (handler: (event: DragDropEvent) => void) => Promise<() => void>;
  /** The device key; starts a sign-in when none is held and rejects when none results. */
  ensureKey: () => Promise<string>;
  /** The service base sent as `server`. */
  server: string;
}

export const FOLDER_PICKER_TITLE = "Choose a shoot folder";

function toPhoto(p: NativePhoto): Photo {
  return {
    id: p.id,
    name: p.name,
    thumbUrl: p.thumbUrl,
    displayUrl: p.displayUrl,
    aspect: p.aspect,
    flag: p.flag,
    group: p.group,
    quality: p.quality,
    camera: p.camera ?? "",
    error: p.error ?? null,
  };
}

/** Subscribes to `event`, runs `command` once the subscription is in place, and ends it once that settles. */
async function whileListening<T, R>(
  deps: NativeSourceDeps,
  event: string,
  handler: (payload: T) => void,
  command: () => Promise<R>,
): Promise<R> {
  const stop = await deps.listen<T>(event, handler);
  try {
    return await command();
  } finally {
    stop();
  }
}

export function createNativeSource(deps: NativeSourceDeps): PhotoSource {
  async function openPath(path: string): Promise<OpenedFolder> {
    const photos = await deps.invoke("cull_open_folder", { path });
    return { name: folderName(path), path, photos: photos.map(toPhoto) };
  }

  return {
    async openFolder(onName) {
      const chosen = await deps.pickFolder(FOLDER_PICKER_TITLE);
      if (typeof chosen !== "string" || chosen === "") return null;
      onName?.(folderName(chosen));
      return openPath(chosen);
    },

    openPath,

    onDrop(handler: DropHandler) {
      return deps.onDragDrop((event) => {
        switch (event.type) {
          case "enter":
            return handler(event.paths, "over");
          case "over":
            return handler([], "over");
          case "drop":
            return handler(event.paths, "drop");
          case "leave":
            return handler([], "leave");
        }
      });
    },

    async runCull(onProgress: ProgressHandler) {
      const results = await whileListening(
        deps,
        "cull-progress",
        ([done, total]: [number, number]) => onProgress(done, total),
        () => deps.invoke("cull_run", {}),
      );
      return results.map(({ id, flag, group, quality }) => ({ id, flag, group, quality }));
    },

    focus(index: number) {
      deps.invoke("cull_focus", { index }).catch(() => {});
    },

    async sendKeepers(ids: string[], galleryId: string, onProgress: ProgressHandler): Promise<SendOutcome> {
      const key = await deps.ensureKey();
      const server = deps.server;
      // The gallery chosen for sending also becomes the one that auto-upload sends to.
      await deps.invoke("set_gallery", { server, key, galleryId });
      const failures = await whileListening(
        deps,
        "send-progress",
        ({ done, total }: { done: number; total: number }) => onProgress(done, total),
        () => deps.invoke("cull_send_keepers", { server, key, ids: ids.map(Number) }),
      );
      return { failures, total: ids.length };
    },
  };
}

/** The native source over the shell's own modules. */
export function nativeSource(options: { ensureKey: () => Promise<string>; server: string }): PhotoSource {
  return createNativeSource({
    invoke: (cmd, args) => invokeShell(cmd, args),
    listen: (event, handler) => listenShell(event, (delivery) => handler(delivery.payload as never)),
    pickFolder: (title) => openDialog({ directory: true, multiple: false, title }),
    onDragDrop: (handler) => getCurrentWindow().onDragDropEvent(handler),
    ensureKey: options.ensureKey,
    server: options.server,
  });
}
