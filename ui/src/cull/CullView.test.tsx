// @vitest-environment jsdom
// The cull view as a whole in a page: its screens, the keys with dialogs and menus over it, the sheet's
// Escape first, the filmstrip size and the save when the page goes away.
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, it, vi } from "vitest";

import { CullView } from "./CullView";
import { createRecentFolderStore } from "./recentFolders";
import { createSessionStore } from "./savedSessions";
import { createModalRegistry } from "../frame/modals";
import type { Mode } from "../frame/ModeSwitch";
import { createPrefsStore } from "../frame/prefs";
import { ToastProvider } from "../frame/Toaster";
import type { OpenedFolder, PhotoSource } from "../sources/types";
import { STORAGE_KEYS, cullSessionKey, memoryStorage } from "../storage/keys";
import { makePhotos } from "../test/photos";

function page({ stored = {} }: { stored?: Record<string, string> } = {}) {
  const storage = memoryStorage(stored);
  const prefs = createPrefsStore({ storage });
  prefs.set({ verdictButtons: false });
  const modals = createModalRegistry();
  let pick: (folder: OpenedFolder | null) => void = () => {};
  const source: PhotoSource = {
    openFolder: vi.fn(
      (onName?: (name: string) => void) =>
        new Promise<OpenedFolder | null>((resolve) => {
          pick = (folder) => {
            if (folder) onName?.(folder.name);
            resolve(folder);
          };
        }),
    ),
    openPath: vi.fn(async (path: string) => ({ name: "b", path, photos: makePhotos(3) })),
    runCull: vi.fn(async () => []),
    sendKeepers: vi.fn(async (ids: string[]) => ({ failures: 0, total: ids.length })),
  };
  const deps = {
    storage,
    prefs,
    modals,
    sessions: createSessionStore({ storage }),
    recent: createRecentFolderStore({ storage }),
    warm: async () => {},
    preload: () => {},
  };
  let setMode: (mode: Mode) => void = () => {};
  function Host() {
    const [mode, set] = useState<Mode>("cull");
    setMode = set;
    return <CullView source={source} mode={mode} onMode={set} account={<span />} deps={deps} />;
  }
  render(
    <ToastProvider>
      <Host />
    </ToastProvider>,
  );
  const open = async () => {
    fireEvent.click(screen.getByRole("button", { name: "Choose a folder" }));
    await act(async () => pick({ name: "Wedding", path: "/p/Wedding", photos: makePhotos(5, { 2: { group: 3 }, 3: { group: 3 } }) }));
    await screen.findByRole("listbox", { name: "Filmstrip" });
  };
  return { storage, prefs, modals, source, open, setMode: (mode: Mode) => act(() => setMode(mode)) };
}

const key = (key: string, init: KeyboardEventInit = {}) => fireEvent.keyDown(window, { key, ...init });
const current = () => document.querySelector(".strip .thumb.current")?.getAttribute("aria-label");
/**
 * Resolves after some frames: long enough for the parts that follow the photo (the strip, the pane, the
 * toolbar) to have been drawn had a key reached them. For checks that nothing changed; a change is waited
 * for with waitFor.
 */
async function drawn() {
  for (let frame = 0; frame < 8; frame++) {
    await act(() => new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))));
  }
}

describe("CullView", () => {
  it("shows the no-folder screen, then the culling layout once a folder is picked, with its toast", async () => {
    const p = page();
    expect(screen.getByRole("heading", { name: "Cull your shoot" })).toBeTruthy();
    expect(document.querySelector(".app.is-empty")).toBeTruthy();
    await p.open();
    expect(document.querySelector(".cull-layout .app.has-pane")).toBeTruthy();
    expect(screen.getByText("Opened Wedding")).toBeTruthy();
    expect(document.querySelector(".pos")!.textContent).toBe("1 / 5");
  });

  it("opens a folder whose saved session holds a flag of a kind it does not know, and junk, with what fits", async () => {
    const saved = {
      verdicts: { "IMG_0000.jpg": "keep", "IMG_0001.jpg": 7, "IMG_0002.jpg": "reject" },
      flags: {
        "IMG_0000.jpg": { flag: "motion_blur", group: "x", quality: 2 },
        "IMG_0001.jpg": { flag: "soft", group: null, quality: 4 },
        "IMG_0002.jpg": "eyes_closed",
      },
      cursorName: 12,
      savedAt: 1,
    };
    const p = page({ stored: { [cullSessionKey("/p/Wedding")]: JSON.stringify(saved) } });
    await p.open();
    expect(current()).toBe("IMG_0000.jpg, keep");
    expect(screen.getByText("Restored 2 verdicts from your last session")).toBeTruthy();
    expect(document.querySelectorAll(".strip .fdot")).toHaveLength(1);
    key("ArrowRight");
    expect(document.querySelector(".viewer")).toBeTruthy();
    expect(p.source.runCull).not.toHaveBeenCalled();
  });

  it("culls by key, and takes no key while a dialog or menu of the page is open", async () => {
    const p = page();
    await p.open();
    key("2");
    await waitFor(() => expect(document.querySelector(".pane-list .pane-row.is-active")?.textContent).toContain("IMG_0001.jpg"));
    expect(current()).toBe("IMG_0001.jpg");
    expect(document.querySelector(".statusbar .fname")?.textContent).toBe("IMG_0001.jpg");
    const close = p.modals.open(); // Settings, say
    for (const k of ["ArrowRight", "1", "f"]) key(k);
    await drawn();
    expect(current()).toBe("IMG_0001.jpg");
    expect(screen.getByRole("tab", { selected: true }).textContent).toContain("All");
    act(() => close());
    key("ArrowRight");
    await waitFor(() => expect(current()).toBe("IMG_0002.jpg"));
  });

  it("gives Escape to the shortcut sheet first, then to the comparison, then to the peek", async () => {
    const p = page();
    await p.open();
    key("ArrowRight");
    key("ArrowRight");
    key("c");
    expect(screen.getByRole("listbox", { name: "Frames in this burst" })).toBeTruthy();
    key("?");
    expect(screen.getByRole("dialog", { name: "Keyboard shortcuts" })).toBeTruthy();
    key("Escape");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByRole("listbox", { name: "Frames in this burst" })).toBeTruthy();
    key("Escape");
    expect(screen.queryByRole("listbox", { name: "Frames in this burst" })).toBeNull();
    key("z");
    expect(document.querySelector(".viewer.zoom")).toBeTruthy();
    key("Escape");
    expect(document.querySelector(".viewer.zoom")).toBeNull();
    expect(p.prefs.get().kbVerdicts).toBe(0);
  });

  it("takes no key and no drop while Auto-upload is shown, and keeps its state", async () => {
    const p = page();
    await p.open();
    key("ArrowRight");
    p.setMode("upload");
    key("ArrowRight");
    p.setMode("cull");
    await waitFor(() => expect(current()).toBe("IMG_0001.jpg"));
    await drawn();
    expect(current()).toBe("IMG_0001.jpg");
  });

  it("toggles the pane on Ctrl+\\ also on the no-folder screen, and stores it", () => {
    const p = page();
    const event = key("\\", { ctrlKey: true });
    expect(event).toBe(false); // its default prevented
    expect(p.storage.getItem(STORAGE_KEYS.pane)).toBe("closed");
  });

  it("keeps the root's data-strip in step with the filmstrip size", () => {
    const p = page();
    for (const [size, attribute] of [["l", "l"], ["m", null], ["s", "s"]] as const) {
      act(() => p.prefs.set({ stripSize: size }));
      expect(document.documentElement.getAttribute("data-strip")).toBe(attribute);
    }
  });

  it("saves at once when the page is hidden for unloading", async () => {
    const p = page();
    await p.open();
    key("1");
    fireEvent(window, new Event("pagehide"));
    expect(JSON.parse(p.storage.getItem(cullSessionKey("/p/Wedding"))!).verdicts).toEqual({ "IMG_0000.jpg": "reject" });
  });

  it("opens the send picker from the send button and takes no culling key while it is open", async () => {
    const p = page();
    await p.open();
    key("2");
    fireEvent.click(await screen.findByRole("button", { name: "Send 1 keeper" }));
    await waitFor(() => expect(screen.getByRole("dialog", { name: "Send keepers" })).toBeTruthy());
    key("ArrowRight");
    await drawn();
    expect(current()).toBe("IMG_0001.jpg");
    key("Escape");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(p.source.sendKeepers).not.toHaveBeenCalled();
  });
});
