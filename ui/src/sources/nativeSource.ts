// The application's source: every operation is one or two native commands, with the progress events of the
// two long ones followed around them. Loaded on demand, only inside the application.
import { folderName } from "./folderName";
import type { DropHandler, OpenedFolder, Photo, PhotoSource, ProgressHandler, SendOutcome } from "./types";
import { recentFolderStore } from "../cull/recentFolders";
import {
  invokeCommand,
  listenEvent,
  type InvokeCommand,
  type NativeEvents,
  type NativePhoto,
  type Unlisten,
} from "../shell/commands";
import { open as openDialog } from "../shell/dialog";
import { getCurrentWindow, type DragDropEvent } from "../shell/window";

/** What the native source calls; the defaults are the shell's own. */
export interface NativeSourceDeps {
  invoke: InvokeCommand;
  /** Subscribes to a native event; the subscription is in place when the promise resolves. */
  listen: <K extends "cull-progress" | "send-progress">(
    event: K,
    handler: (payload: NativeEvents[K]) => void,
  ) => Promise<Unlisten>;
  /**
   * The shell's folder picker, opened near `last` (the folder opened last, when there is one): a path, or
   * anything else when the user cancelled.
   */
  pickFolder: (title: string, last: string | undefined) => Promise<unknown>;
  /** The folder opened last, if any. */
  lastFolder: () => string | undefined;
  /** The window's drag-and-drop events. */
  onDragDrop: (handler: (event: DragDropEvent) => void) => Promise<Unlisten>;
  /** The device key; starts a sign-in when none is held and rejects when none results. */
  ensureKey: () => Promise<string>;
  /** The service base sent as `server`. */
  server: string;
}

export const FOLDER_PICKER_TITLE = "Choose a shoot folder";

/** The native record as the page keeps it: an unknown camera as "" (the typed call has made a missing error null). */
function toPhoto(p: NativePhoto): Photo {
  return { ...p, camera: p.camera ?? "" };
}

export function createNativeSource(deps: NativeSourceDeps): PhotoSource {
  /** Subscribes to `event`, runs `command` once the subscription is in place, and ends it once that settles. */
  async function whileListening<K extends "cull-progress" | "send-progress", R>(
    event: K,
    handler: (payload: NativeEvents[K]) => void,
    command: () => Promise<R>,
  ): Promise<R> {
    const stop = await deps.listen(event, handler);
    try {
      return await command();
    } finally {
      stop();
    }
  }

  async function openPath(path: string): Promise<OpenedFolder> {
    const photos = await deps.invoke("cull_open_folder", { path });
    return { name: folderName(path), path, photos: photos.map(toPhoto) };
  }

  return {
    async openFolder(onName) {
      const chosen = await deps.pickFolder(FOLDER_PICKER_TITLE, deps.lastFolder());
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
        "cull-progress",
        ([done, total]) => onProgress(done, total),
        () => deps.invoke("cull_run"),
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
        "send-progress",
        ({ done, total }) => onProgress(done, total),
        () => deps.invoke("cull_send_keepers", { server, key, ids: ids.map(Number) }),
      );
      return { failures, total: ids.length };
    },
  };
}

/** The native source over the shell's own modules. */
export function nativeSource(options: Pick<NativeSourceDeps, "ensureKey" | "server">): PhotoSource {
  return createNativeSource({
    invoke: invokeCommand,
    listen: listenEvent,
    pickFolder: (title, last) => openDialog({ directory: true, multiple: false, title, defaultPath: last }),
    lastFolder: () => recentFolderStore.getSnapshot()[0]?.path,
    onDragDrop: (handler) => getCurrentWindow().onDragDropEvent(handler),
    ...options,
  });
}
