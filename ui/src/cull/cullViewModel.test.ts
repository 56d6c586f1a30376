// The cull view's logic without a page: opening a folder, the keys, autosave, the toasts, the pass, the
// comparison and sending, over a fake photo source and fake timers.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { KeyPress } from "./cullKeys";
import { cullReducer, initialCullState, type CullAction } from "./cullSession";
import {
  AUTOSAVE_MS,
  FIRST_FRAME_LONGEST_MS,
  createCullViewModel,
  createDeriver,
  dropTarget,
  type CullViewDeps,
  type CullViewModel,
} from "./cullViewModel";
import { neighbourUrls } from "./preload";
import { createRecentFolderStore } from "./recentFolders";
import { createSessionStore, type SavedCullSession } from "./savedSessions";
import { createModalRegistry } from "../frame/modals";
import { createPrefsStore, type Preferences } from "../frame/prefs";
import type { ToastOptions } from "../frame/toasts";
import type { DropHandler, OpenedFolder, Photo, PhotoSource, SuggestionResult } from "../sources/types";
import { STORAGE_KEYS, cullSessionKey, memoryStorage } from "../storage/keys";
import { makePhotos } from "../test/photos";

/** A promise the test settles by hand. */
function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const folder = (path: string, photos: Photo[]): OpenedFolder => ({ name: path.split("/").pop()!, path, photos });

function fakeSource(overrides: Partial<PhotoSource> = {}) {
  const drops: DropHandler[] = [];
  const source = {
    openFolder: vi.fn(
      overrides.openFolder ??
        (async (onName?: (name: string) => void) => {
          onName?.("shoot");
          return folder("/p/shoot", makePhotos(5));
        }),
    ),
    openPath: vi.fn(overrides.openPath ?? (async (path: string) => folder(path, makePhotos(5)))),
    runCull: vi.fn(overrides.runCull ?? (async (): Promise<SuggestionResult[]> => [])),
    sendKeepers: vi.fn(overrides.sendKeepers ?? (async (ids: string[]) => ({ failures: 0, total: ids.length }))),
    focus: vi.fn(overrides.focus ?? (() => {})),
    onDrop: vi.fn(
      overrides.onDrop ??
        (async (handler: DropHandler) => {
          drops.push(handler);
          return vi.fn();
        }),
    ),
  };
  return { source, drops };
}

interface Setup {
  model: CullViewModel;
  source: ReturnType<typeof fakeSource>["source"];
  drops: DropHandler[];
  toasts: ToastOptions[];
  storage: ReturnType<typeof memoryStorage>;
  prefs: ReturnType<typeof createPrefsStore>;
  modals: ReturnType<typeof createModalRegistry>;
  preloaded: string[];
  saved: (path: string) => SavedCullSession | null;
}

function setup({
  source: sourceOverrides = {},
  stored = {},
  prefs: prefPatch = {},
  deps = {},
}: {
  source?: Partial<PhotoSource>;
  stored?: Record<string, string>;
  prefs?: Partial<Preferences>;
  deps?: Partial<CullViewDeps>;
} = {}): Setup {
  const storage = memoryStorage(stored);
  const prefs = createPrefsStore({ storage });
  prefs.set(prefPatch);
  const { source, drops } = fakeSource(sourceOverrides);
  const toasts: ToastOptions[] = [];
  const preloaded: string[] = [];
  const modals = createModalRegistry();
  const sessions = createSessionStore({ storage });
  const model = createCullViewModel({
    source,
    storage,
    prefs,
    modals,
    sessions,
    recent: createRecentFolderStore({ storage }),
    toast: (options) => void toasts.push(options),
    now: () => 1000,
    warm: async () => {},
    preload: (url) => void preloaded.push(url),
    ...deps,
  });
  return { model, source, drops, toasts, storage, prefs, modals, preloaded, saved: (path) => sessions.load(path) };
}

const press = (key: string, extra: Partial<KeyPress> = {}): KeyPress => ({
  key,
  ctrlKey: false,
  metaKey: false,
  altKey: false,
  target: null,
  ...extra,
});

const sessionEntry = (path: string, session: Partial<SavedCullSession>) => ({
  [cullSessionKey(path)]: JSON.stringify({ verdicts: {}, cursorName: "", savedAt: 1, ...session }),
});

const titles = (toasts: ToastOptions[]) => toasts.map((t) => t.title);

describe("opening a folder", () => {
  it("restores the saved verdicts that still match a file, with the toast counting only those", async () => {
    const s = setup({
      stored: sessionEntry("/p/a", { verdicts: { "IMG_0001.jpg": "keep", "IMG_0003.jpg": "reject", "GONE.jpg": "keep" } }),
    });
    await s.model.openByPath("/p/a");
    const { session, folder: open } = s.model.getSnapshot();
    expect(open).toEqual({ name: "a", path: "/p/a" });
    expect(session.verdicts).toEqual({ 1: "keep", 3: "reject" });
    expect(s.toasts).toEqual([
      { title: "Restored 2 verdicts from your last session", tone: "info", duration: 2600 },
      { title: "Opened a", description: "5 photos, sorted by capture time.", tone: "success", duration: 2600 },
    ]);
  });

  it("speaks of one verdict and one photo in the singular", async () => {
    const s = setup({
      source: { openPath: async (path) => folder(path, makePhotos(1)) },
      stored: sessionEntry("/p/a", { verdicts: { "IMG_0000.jpg": "keep" } }),
    });
    await s.model.openByPath("/p/a");
    expect(titles(s.toasts)).toEqual(["Restored 1 verdict from your last session", "Opened a"]);
    expect(s.toasts[1]!.description).toBe("1 photo, sorted by capture time.");
  });

  it("takes a reopened folder's verdicts from this page life's memory, without the toast; flags and cursor still from the saved session", async () => {
    const s = setup({
      stored: sessionEntry("/p/a", {
        verdicts: { "IMG_0000.jpg": "reject" },
        flags: { "IMG_0002.jpg": { flag: "soft", group: null, quality: 3 } },
        cursorName: "IMG_0004.jpg",
      }),
    });
    await s.model.openByPath("/p/a");
    s.model.dispatch({ type: "goto", index: 1 });
    s.model.key(press("2")); // keeps IMG_0001
    await s.model.openByPath("/p/b");
    s.toasts.length = 0;
    await s.model.openByPath("/p/a");
    const { session } = s.model.getSnapshot();
    expect(session.verdicts).toEqual({ 0: "reject", 1: "keep" });
    expect(session.photos[2]!.flag).toBe("soft");
    expect(session.cull.status).toBe("done");
    expect(session.cursor).toBe(2); // where it was when the folder was left, saved then
    expect(titles(s.toasts)).toEqual(["Opened a"]);
  });

  it("keeps the verdicts of removed photos in that memory", async () => {
    const s = setup();
    await s.model.openByPath("/p/a");
    s.model.key(press("1"));
    s.model.removeRejected();
    await s.model.openByPath("/p/b");
    await s.model.openByPath("/p/a");
    expect(s.model.getSnapshot().session.verdicts).toEqual({ 0: "reject" });
  });

  it.each<[string, string, number]>([
    ["a cursor name of the first photo dispatches nothing", "IMG_0000.jpg", 0],
    ["a cursor name no longer present leaves the cursor at 0", "GONE.jpg", 0],
    ["a later photo's name puts the cursor there", "IMG_0003.jpg", 3],
  ])("%s", async (_, cursorName, cursor) => {
    const s = setup({ stored: sessionEntry("/p/a", { cursorName }) });
    await s.model.openByPath("/p/a");
    expect(s.model.getSnapshot().session.cursor).toBe(cursor);
  });

  it("shows saved flags as a finished pass and does not run the pass again, even with autoSuggest on", async () => {
    const s = setup({
      prefs: { autoSuggest: true },
      stored: sessionEntry("/p/a", { flags: { "IMG_0001.jpg": { flag: "duplicate", group: 2, quality: 40 } } }),
    });
    await s.model.openByPath("/p/a");
    const { session } = s.model.getSnapshot();
    expect(session.cull.status).toBe("done");
    expect(session.photos[1]).toMatchObject({ flag: "duplicate", group: 2, quality: 40 });
    expect(s.source.runCull).not.toHaveBeenCalled();
  });

  it("runs the pass with autoSuggest on and no saved flags once the first frame is on screen, or a second after", async () => {
    vi.useFakeTimers();
    const s = setup({ prefs: { autoSuggest: true } });
    await s.model.openByPath("/p/a");
    expect(s.source.runCull).not.toHaveBeenCalled();
    s.model.firstFrameShown();
    expect(s.source.runCull).toHaveBeenCalledTimes(1);
    expect(s.model.getSnapshot().suggestionPending).toBe(false);

    const late = setup({ prefs: { autoSuggest: true } });
    await late.model.openByPath("/p/a");
    vi.advanceTimersByTime(FIRST_FRAME_LONGEST_MS - 1);
    expect(late.source.runCull).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(late.source.runCull).toHaveBeenCalledTimes(1);
    vi.useRealTimers();
  });

  it("puts the folder first among the recent folders with its photo count", async () => {
    const s = setup({ stored: { [STORAGE_KEYS.bins]: JSON.stringify([{ path: "/p/b", name: "b", count: 9 }]) } });
    await s.model.openByPath("/p/a");
    expect(JSON.parse(s.storage.getItem(STORAGE_KEYS.bins)!)).toEqual([
      { path: "/p/a", name: "a", count: 5 },
      { path: "/p/b", name: "b", count: 9 },
    ]);
  });

  it("shows the loading name at once by path, and only once a folder is picked by dialog", async () => {
    const picked = deferred<OpenedFolder | null>();
    let named: ((name: string) => void) | undefined;
    const s = setup({
      source: {
        openFolder: (onName) => {
          named = onName;
          return picked.promise;
        },
      },
    });
    const opening = s.model.openByDialog();
    expect(s.model.getSnapshot()).toMatchObject({ busy: true, loadingName: null });
    named!("Wedding");
    expect(s.model.getSnapshot().loadingName).toBe("Wedding");
    picked.resolve(folder("/p/Wedding", makePhotos(2)));
    await opening;
    expect(s.model.getSnapshot()).toMatchObject({ busy: false, loadingName: null, folder: { name: "Wedding" } });

    const byPath = s.model.openByPath("/data/shoots/raw/");
    expect(s.model.getSnapshot().loadingName).toBe("raw");
    await byPath;
  });

  it("does nothing when the picker is cancelled", async () => {
    const s = setup({ source: { openFolder: async () => null } });
    await s.model.openByDialog();
    expect(s.model.getSnapshot()).toMatchObject({ busy: false, loadingName: null, folder: null });
    expect(s.toasts).toEqual([]);
  });

  it("keeps the previous folder, list and verdicts when an opening fails", async () => {
    const s = setup();
    await s.model.openByPath("/p/a");
    s.model.key(press("2"));
    const before = s.model.getSnapshot().session;
    s.source.openPath.mockRejectedValueOnce("no photos (RAW or JPEG) in that folder");
    await s.model.openByPath("/p/empty");
    expect(s.model.getSnapshot()).toMatchObject({ busy: false, loadingName: null, folder: { path: "/p/a" } });
    expect(s.model.getSnapshot().session).toBe(before);
    expect(s.toasts.at(-1)).toEqual({
      title: "Couldn’t open that folder",
      description: "no photos (RAW or JPEG) in that folder",
      tone: "error",
    });
  });

  it("runs one opening at a time", async () => {
    const first = deferred<OpenedFolder>();
    const s = setup({ source: { openPath: vi.fn(() => first.promise) } });
    const opening = s.model.openByPath("/p/a");
    await s.model.openByPath("/p/b");
    await s.model.openByDialog();
    expect(s.source.openPath).toHaveBeenCalledTimes(1);
    expect(s.source.openFolder).not.toHaveBeenCalled();
    first.resolve(folder("/p/a", makePhotos(2)));
    await opening;
    expect(s.model.getSnapshot().folder?.path).toBe("/p/a");
  });

  it("shows the folder only once its first frames are ready", async () => {
    const warmed = deferred<void>();
    const warm = vi.fn(() => warmed.promise);
    const s = setup({ deps: { warm } });
    const opening = s.model.openByPath("/p/a");
    await vi.waitFor(() => expect(warm).toHaveBeenCalledTimes(1));
    expect(s.model.getSnapshot()).toMatchObject({ folder: null, loadingName: "a" });
    warmed.resolve();
    await opening;
    expect(s.model.getSnapshot().folder?.path).toBe("/p/a");
  });
});

describe("drops", () => {
  it.each([
    ["D:\\Shoots\\Day1\\IMG_0001.CR3", "D:\\Shoots\\Day1"],
    ["/home/me/Shoot.2024", "/home/me"],
    ["/home/me/Shoots/Day 1", "/home/me/Shoots/Day 1"],
    ["/home/me/photo.jpeg", "/home/me"],
    ["/x.jpg", "/"],
    ["/home/me/Day1.backup1", "/home/me/Day1.backup1"],
  ])("a drop of %s opens %s", (path, opened) => {
    expect(dropTarget(path)).toBe(opened);
  });

  it("follows drags while active, opens the first dropped path, and starts nothing while an opening runs or inactive", async () => {
    const s = setup();
    const stop = s.model.start();
    await Promise.resolve();
    const report = s.drops[0]!;
    report(["/p/x.jpg"], "over");
    expect(s.model.getSnapshot().dragging).toBe(true);
    report([], "leave");
    expect(s.model.getSnapshot().dragging).toBe(false);

    report(["/p/shoot/IMG_1.CR3", "/q/other"], "drop");
    expect(s.model.getSnapshot()).toMatchObject({ dragging: false, busy: true });
    report(["/q/other"], "drop"); // an opening runs
    await vi.waitFor(() => expect(s.model.getSnapshot().busy).toBe(false));
    expect(s.source.openPath.mock.calls).toEqual([["/p/shoot"]]);

    s.model.setActive(false);
    report([], "over");
    report(["/q/other"], "drop");
    expect(s.model.getSnapshot()).toMatchObject({ dragging: false, busy: false });
    expect(s.source.openPath).toHaveBeenCalledTimes(1);
    stop();
  });

  it("ends a subscription that completes after the view went, and ignores one that fails", async () => {
    const unsubscribe = vi.fn();
    const late = deferred<() => void>();
    const s = setup({ source: { onDrop: () => late.promise } });
    s.model.start()();
    late.resolve(unsubscribe);
    await vi.waitFor(() => expect(unsubscribe).toHaveBeenCalledTimes(1));

    const failing = setup({ source: { onDrop: () => Promise.reject("no drops") } });
    expect(() => failing.model.start()()).not.toThrow();
  });
});

describe("keys", () => {
  let s: Setup;
  beforeEach(async () => {
    s = setup({ prefs: { verdictButtons: false } });
    await s.model.openByPath("/p/a");
  });
  const session = () => s.model.getSnapshot().session;

  it("judges with advance, clears without, steps, jumps and undoes", () => {
    s.model.key(press("1"));
    s.model.key(press("p"));
    expect(session().verdicts).toEqual({ 0: "reject", 1: "keep" });
    expect(session().cursor).toBe(2);
    s.model.key(press("ArrowLeft"));
    s.model.key(press("0"));
    expect(session()).toMatchObject({ cursor: 1, verdicts: { 1: null } });
    s.model.key(press("End"));
    expect(session().cursor).toBe(4);
    s.model.key(press("Home"));
    s.model.key(press("d"));
    expect(session().cursor).toBe(1);
    s.model.key(press("Backspace"));
    expect(session().verdicts[1]).toBe("keep");
  });

  it("judges without advancing when autoAdvance is off", () => {
    s.prefs.set({ autoAdvance: false });
    s.model.key(press("x"));
    expect(session()).toMatchObject({ cursor: 0, verdicts: { 0: "reject" } });
  });

  it("prevents the default of every handled key but Escape; leaves modified keys and unknown keys alone", () => {
    expect(s.model.key(press("2"))).toEqual({ handled: true, preventDefault: true });
    expect(s.model.key(press("Escape"))).toEqual({ handled: true, preventDefault: false });
    expect(s.model.key(press("2", { ctrlKey: true }))).toEqual({ handled: false, preventDefault: false });
    expect(s.model.key(press("q"))).toEqual({ handled: false, preventDefault: false });
  });

  it("cycles the filter, leaving out Flagged while nothing is flagged", () => {
    const filters = ["f", "f", "f"].map(() => (s.model.key(press("F")), session().filter));
    expect(filters).toEqual(["keepers", "rejects", "all"]);
  });

  it("peeks with z or space, and Escape goes back to fit", () => {
    s.model.key(press(" "));
    expect(session().zoom).toBe(true);
    s.model.key(press("Escape"));
    expect(session().zoom).toBe(false);
  });

  it("opens the shortcut sheet with ?, and takes no key while it, the picker or any dialog or menu is open", () => {
    s.model.key(press("?"));
    expect(s.model.getSnapshot().sheetOpen).toBe(true);
    expect(s.model.key(press("2")).handled).toBe(false);
    s.model.closeSheet();

    s.model.openPicker();
    expect(s.model.key(press("ArrowRight")).handled).toBe(false);
    s.model.closePicker();

    // Settings or the account menu: registered in the page's registry of what is open.
    const close = s.modals.open();
    for (const key of ["ArrowRight", "2", "f", "\\"]) {
      expect(s.model.key(press(key, { ctrlKey: key === "\\" })).handled).toBe(false);
    }
    expect(session()).toMatchObject({ cursor: 0, verdicts: {}, filter: "all" });
    close();
    expect(s.model.key(press("ArrowRight")).handled).toBe(true);
  });

  it("takes no key while inactive (Auto-upload shown or the tour over it)", () => {
    s.model.setActive(false);
    expect(s.model.key(press("2")).handled).toBe(false);
    expect(s.model.key(press("\\", { ctrlKey: true })).handled).toBe(false);
  });

  it("counts a key press as a verdict even while nothing is visible, and sets none", () => {
    s.prefs.set({ verdictButtons: true, kbVerdicts: 0 });
    s.model.dispatch({ type: "setFilter", filter: "keepers" });
    s.model.key(press("1"));
    expect(session().verdicts).toEqual({});
    expect(s.prefs.get().kbVerdicts).toBe(1);
  });

  it("retires the verdict buttons at the 20th keyboard verdict, and counts nothing once they are off", () => {
    s.prefs.set({ verdictButtons: true, kbVerdicts: 18 });
    s.model.key(press("2"));
    expect(s.prefs.get()).toMatchObject({ kbVerdicts: 19, verdictButtons: true });
    expect(s.toasts.filter((t) => t.title.startsWith("You know"))).toEqual([]);
    s.model.key(press("2"));
    expect(s.prefs.get()).toMatchObject({ kbVerdicts: 20, verdictButtons: false });
    expect(s.toasts.at(-1)).toEqual({
      title: "You know the keys, hiding the on-photo buttons",
      description: "1 rejects, 2 keeps. Bring them back in Settings.",
      tone: "info",
      duration: 3200,
    });
    s.model.key(press("2"));
    expect(s.prefs.get().kbVerdicts).toBe(20);
  });

  it("never counts the viewer's buttons; dismissing them turns them off with a toast", () => {
    s.prefs.set({ verdictButtons: true, kbVerdicts: 0 });
    s.model.viewerVerdict("keep");
    expect(s.prefs.get().kbVerdicts).toBe(0);
    expect(session().verdicts[0]).toBe("keep");
    expect(session().cursor).toBe(1);
    s.model.viewerVerdict(null);
    expect(session().cursor).toBe(1);
    s.model.dismissVerdictButtons();
    expect(s.prefs.get().verdictButtons).toBe(false);
    expect(s.toasts.at(-1)!.title).toBe("Verdict buttons hidden");
  });

  it("toggles the library pane on Ctrl or Meta with a backslash, also with no folder, and stores it", async () => {
    const fresh = setup();
    expect(fresh.model.key(press("\\", { metaKey: true }))).toEqual({ handled: true, preventDefault: true });
    expect(fresh.model.getSnapshot().paneOpen).toBe(false);
    expect(fresh.storage.getItem(STORAGE_KEYS.pane)).toBe("closed");
    fresh.model.togglePane();
    expect(fresh.storage.getItem(STORAGE_KEYS.pane)).toBe("open");
    expect(setup({ stored: { [STORAGE_KEYS.pane]: "closed" } }).model.getSnapshot().paneOpen).toBe(false);
  });
});

describe("comparing a burst", () => {
  const burst: Record<number, Partial<Photo>> = {
    1: { group: 7, quality: 120 },
    2: { group: 7, quality: 300 },
    3: { group: 7, quality: 300 },
  };
  async function comparing(overrides = burst) {
    const s = setup({ source: { openPath: async (path) => folder(path, makePhotos(6, overrides)) } });
    await s.model.openByPath("/p/a");
    s.model.dispatch({ type: "goto", index: 2 });
    s.model.key(press("c"));
    return s;
  }

  it("steps through the frames, stops at either end, ignores the zoom key, and leaves on Escape", async () => {
    const s = await comparing();
    const view = () => s.model.derive(s.model.getSnapshot());
    expect(view().comparing).toBe(true);
    s.model.key(press("ArrowRight"));
    s.model.key(press("ArrowRight"));
    expect(s.model.getSnapshot().session.cursor).toBe(3);
    s.model.key(press("ArrowLeft"));
    s.model.key(press("ArrowLeft"));
    s.model.key(press("a"));
    expect(s.model.getSnapshot().session.cursor).toBe(1);
    s.model.key(press("z"));
    expect(s.model.getSnapshot().session.zoom).toBe(false);
    s.model.key(press("Escape"));
    expect(view().comparing).toBe(false);
    expect(s.model.getSnapshot().compareGroup).toBeNull();
  });

  it("stops showing when the cursor leaves the burst and shows again on coming back", async () => {
    const s = await comparing();
    const view = () => s.model.derive(s.model.getSnapshot());
    s.model.key(press("End"));
    expect(view().comparing).toBe(false);
    s.model.dispatch({ type: "goto", index: 2 });
    expect(view().comparing).toBe(true);
  });

  it("keeps the earliest of the sharpest frames, rejects the rest, and offers to undo it in one step", async () => {
    const s = await comparing();
    s.model.key(press("k"));
    expect(s.model.getSnapshot().session.verdicts).toEqual({ 1: "reject", 2: "keep", 3: "reject" });
    const toast = s.toasts.at(-1)!;
    expect(toast).toMatchObject({
      title: "Kept IMG_0002.jpg, rejected 2 from the burst",
      description: "The sharpest frame by the suggestion pass.",
      tone: "success",
      action: { label: "Undo" },
    });
    toast.action!.onClick();
    expect(s.model.getSnapshot().session.verdicts).toEqual({ 1: null, 2: null, 3: null });
  });

  it("does nothing on K before a pass ranked the frames, or for a photo without a burst", async () => {
    const s = await comparing({ 1: { group: 7 }, 2: { group: 7 }, 3: { group: 7 } });
    s.model.key(press("K"));
    expect(s.model.getSnapshot().session.verdicts).toEqual({});
    s.model.key(press("Escape"));
    s.model.dispatch({ type: "goto", index: 0 });
    s.model.key(press("c"));
    expect(s.model.getSnapshot().compareGroup).toBeNull();
  });
});

describe("the suggestion pass", () => {
  it("flags photos, counts them by kind in the toast, and offers to review them", async () => {
    const results: SuggestionResult[] = [
      { id: "0", flag: "duplicate", group: 1, quality: 10 },
      { id: "1", flag: "soft", group: null, quality: 2 },
      { id: "2", flag: null, group: 1, quality: 30 },
      { id: "3", flag: "soft", group: null, quality: 1 },
      { id: "4", flag: "eyes_closed", group: null, quality: 9 },
    ];
    const progress: Array<[number, number]> = [];
    const s = setup({
      source: {
        runCull: async (onProgress) => {
          onProgress(0, 5);
          progress.push([s.model.getSnapshot().session.cull.done, s.model.getSnapshot().session.cull.total]);
          onProgress(3, 5);
          progress.push([s.model.getSnapshot().session.cull.done, s.model.getSnapshot().session.cull.total]);
          return results;
        },
      },
    });
    await s.model.openByPath("/p/a");
    await s.model.suggest();
    expect(progress).toEqual([
      [0, 5],
      [3, 5],
    ]);
    expect(s.model.getSnapshot().session.cull).toEqual({ status: "done", done: 5, total: 5 });
    const toast = s.toasts.at(-1)!;
    expect(toast).toMatchObject({
      title: "Flagged 4 of 5 as likely throwaways",
      description: "2 soft, 1 eyes closed, 1 duplicate. Suggestions only; you decide.",
      tone: "success",
      action: { label: "Review flagged" },
    });
    toast.action!.onClick();
    expect(s.model.getSnapshot().session.filter).toBe("flagged");
  });

  it("says so when nothing looks like a throwaway", async () => {
    const s = setup({ source: { runCull: async () => [{ id: "0", flag: null, group: null, quality: 5 }] } });
    await s.model.openByPath("/p/a");
    await s.model.suggest();
    expect(s.toasts.at(-1)).toEqual({
      title: "Nothing looks like an obvious throwaway",
      description: "No soft, eyes-closed, clipped or duplicate frames found.",
      tone: "success",
    });
  });

  it("ends as done with the flags kept when it fails", async () => {
    const s = setup({
      stored: sessionEntry("/p/a", { flags: { "IMG_0001.jpg": { flag: "soft", group: null, quality: 1 } } }),
      source: { runCull: async () => Promise.reject("no folder open") },
    });
    await s.model.openByPath("/p/a");
    await s.model.suggest();
    expect(s.model.getSnapshot().session.cull.status).toBe("done");
    expect(s.model.getSnapshot().session.photos[1]!.flag).toBe("soft");
    expect(s.toasts.at(-1)).toEqual({ title: "Suggestions failed", description: "no folder open", tone: "error" });
  });

  it("runs one at a time", async () => {
    const pass = deferred<SuggestionResult[]>();
    const s = setup({ source: { runCull: vi.fn(() => pass.promise) } });
    await s.model.openByPath("/p/a");
    const running = s.model.suggest();
    await s.model.suggest();
    expect(s.source.runCull).toHaveBeenCalledTimes(1);
    pass.resolve([]);
    await running;
  });

  it("never writes a replaced folder's flags or progress into the new folder, and says nothing of it", async () => {
    const pass = deferred<SuggestionResult[]>();
    let report: (done: number, total: number) => void = () => {};
    const s = setup({
      source: {
        runCull: (onProgress) => {
          report = onProgress;
          return pass.promise;
        },
      },
    });
    await s.model.openByPath("/p/a");
    const running = s.model.suggest();
    await s.model.openByPath("/p/b");
    s.toasts.length = 0;
    report(3, 5);
    pass.resolve([{ id: "0", flag: "soft", group: 1, quality: 9 }]);
    await running;
    const { session } = s.model.getSnapshot();
    expect(session.cull).toEqual({ status: "idle", done: 0, total: 0 });
    expect(session.photos[0]!.flag).toBeNull();
    expect(s.toasts).toEqual([]);
  });

  // The native side ends a pass as soon as another folder is open there, before that folder's list reaches
  // the page: the pass's end counts only if the opening then fails.
  it.each([
    ["replaces the folder", true, ["Opened b"]],
    ["fails", false, ["Couldn’t open that folder", "Suggestions failed"]],
  ])("ends quietly when it ends during an opening that %s", async (_name, opens, toasts) => {
    const pass = deferred<SuggestionResult[]>();
    const listing = deferred<OpenedFolder>();
    const s = setup({
      source: {
        runCull: () => pass.promise,
        openPath: async (path: string) => (path === "/p/a" ? folder(path, makePhotos(5)) : listing.promise),
      },
    });
    await s.model.openByPath("/p/a");
    const running = s.model.suggest();
    const opening = s.model.openByPath("/p/b");
    s.toasts.length = 0;
    pass.reject("another folder was opened");
    await Promise.resolve();
    expect(s.model.getSnapshot().session.cull.status).toBe("running");
    if (opens) listing.resolve(folder("/p/b", makePhotos(2)));
    else listing.reject("not a folder: /p/b");
    await opening;
    await running;
    const { session, folder: open } = s.model.getSnapshot();
    expect(open?.path).toBe(opens ? "/p/b" : "/p/a");
    expect(session.cull.status).toBe(opens ? "idle" : "done");
    expect(titles(s.toasts)).toEqual(toasts);
  });
});

describe("autosave", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("saves 400 ms after the last change, restarting on each, and marks saving then saved", async () => {
    const s = setup({ prefs: { verdictButtons: false } });
    await s.model.openByPath("/p/a");
    vi.advanceTimersByTime(AUTOSAVE_MS);
    s.model.key(press("2"));
    expect(s.model.getSnapshot().saveState).toBe("saving");
    vi.advanceTimersByTime(300);
    s.model.key(press("1"));
    vi.advanceTimersByTime(300);
    expect(s.saved("/p/a")?.verdicts).toEqual({});
    vi.advanceTimersByTime(100);
    expect(s.saved("/p/a")).toEqual({
      verdicts: { "IMG_0000.jpg": "keep", "IMG_0001.jpg": "reject" },
      cursorName: "IMG_0002.jpg",
      savedAt: 1000,
    });
    expect(s.model.getSnapshot().saveState).toBe("saved");
  });

  it("saves at once when the page is hidden for unloading, not before a folder is open", async () => {
    const s = setup({ prefs: { verdictButtons: false } });
    s.model.pagehide();
    expect(s.storage.entries()).not.toHaveProperty(cullSessionKey("/p/a"));
    await s.model.openByPath("/p/a");
    s.model.key(press("2"));
    s.model.pagehide();
    expect(s.saved("/p/a")?.verdicts).toEqual({ "IMG_0000.jpg": "keep" });
  });

  it("keeps the flags once the pass is done, and the verdicts of removed rejects", async () => {
    const s = setup({
      prefs: { verdictButtons: false },
      source: { runCull: async () => [{ id: "1", flag: "exposure", group: null, quality: 4 }] },
    });
    await s.model.openByPath("/p/a");
    await s.model.suggest();
    s.model.key(press("1"));
    s.model.removeRejected();
    vi.advanceTimersByTime(AUTOSAVE_MS);
    const saved = s.saved("/p/a")!;
    expect(saved.verdicts).toEqual({ "IMG_0000.jpg": "reject" });
    expect(saved.flags?.["IMG_0001.jpg"]).toEqual({ flag: "exposure", group: null, quality: 4 });
    expect(s.toasts.at(-1)).toMatchObject({
      title: "Removed 1 rejected from the session",
      description: "Files on disk are untouched.",
      tone: "info",
      action: { label: "Undo" },
    });
    s.toasts.at(-1)!.action!.onClick();
    expect(s.model.getSnapshot().session.photos).toHaveLength(5);
  });

  it("writes the last changes of a folder that another replaces within 400 ms into that folder", async () => {
    const s = setup({ prefs: { verdictButtons: false } });
    await s.model.openByPath("/p/a");
    vi.advanceTimersByTime(AUTOSAVE_MS);
    s.model.key(press("2"));
    await s.model.openByPath("/p/b");
    vi.advanceTimersByTime(AUTOSAVE_MS);
    expect(s.saved("/p/a")?.verdicts).toEqual({ "IMG_0000.jpg": "keep" });
    expect(s.saved("/p/b")?.verdicts).toEqual({});
  });

  it("never saves an empty list: the verdicts given just before every photo was removed are saved first", async () => {
    const s = setup({
      prefs: { verdictButtons: false, autoSuggest: true },
      source: { runCull: async () => [{ id: "2", flag: "soft", group: null, quality: 3 }] },
    });
    await s.model.openByPath("/p/a");
    s.model.firstFrameShown();
    await vi.waitFor(() => expect(s.model.getSnapshot().session.cull.status).toBe("done"));
    vi.advanceTimersByTime(AUTOSAVE_MS);
    for (let i = 0; i < 5; i++) s.model.key(press("1"));
    s.model.removeRejected();
    expect(s.model.getSnapshot().session.photos).toEqual([]);
    const saved = s.saved("/p/a")!;
    expect(Object.keys(saved.verdicts)).toHaveLength(5);
    expect(saved.flags).toEqual({ "IMG_0002.jpg": { flag: "soft", group: null, quality: 3 } });
    vi.advanceTimersByTime(AUTOSAVE_MS);
    s.model.pagehide();
    expect(s.saved("/p/a")).toEqual(saved);
    expect(s.model.getSnapshot().saveState).toBe("saved");

    // Opened again: the flags are back, and the pass counts as done rather than running again.
    const again = setup({ stored: s.storage.entries(), prefs: { autoSuggest: true } });
    await again.model.openByPath("/p/a");
    again.model.firstFrameShown();
    expect(again.source.runCull).not.toHaveBeenCalled();
    expect(again.model.getSnapshot().session.photos[2]!.flag).toBe("soft");
  });

  it("tells once when a save does not fit even with the other sessions gone, and never marks it saved", async () => {
    // Room for the session of a folder of long file names with no verdict, not with three.
    const storage = memoryStorage({}, { quota: 1000 });
    const long = (i: number) => `${"B".repeat(300)}${i}.jpg`;
    const s = setup({
      prefs: { verdictButtons: false },
      source: { openPath: async (path) => folder(path, makePhotos(5, { 0: { name: long(0) }, 1: { name: long(1) }, 2: { name: long(2) } })) },
      deps: { storage, sessions: createSessionStore({ storage }) },
    });
    await s.model.openByPath("/p/a");
    vi.advanceTimersByTime(AUTOSAVE_MS);
    expect(s.model.getSnapshot().saveState).toBe("saved");
    s.model.key(press("2"));
    s.model.key(press("2"));
    s.model.key(press("2"));
    vi.advanceTimersByTime(AUTOSAVE_MS);
    expect(s.model.getSnapshot().saveState).toBe("idle");
    s.model.key(press("1"));
    vi.advanceTimersByTime(AUTOSAVE_MS);
    const failed = s.toasts.filter((t) => t.title === "Couldn’t save this session");
    expect(failed).toEqual([
      {
        title: "Couldn’t save this session",
        description: "Storage is full. Your verdicts stay while Pictrail is open, but the latest won’t survive a restart.",
        tone: "error",
        duration: 0,
      },
    ]);
    const stored = createSessionStore({ storage });
    expect(stored.load("/p/a")?.verdicts).toEqual({});
    expect(stored.behind("/p/a")).toBe(true);
  });

  it("says so when it restores a session older than what the user last saw", async () => {
    const stored = {
      ...sessionEntry("/p/a", { verdicts: { "IMG_0001.jpg": "keep" } }),
      [STORAGE_KEYS.cullSessionsBehind]: JSON.stringify(["/p/a"]),
    };
    const s = setup({ stored });
    await s.model.openByPath("/p/a");
    expect(s.toasts[0]).toEqual({
      title: "Restored 1 verdict from an earlier save",
      description: "Storage was full, so your last changes to this folder weren’t kept.",
      tone: "info",
      duration: 0,
    });
    expect(titles(s.toasts)).not.toContain("Restored 1 verdict from your last session");
    // Saved again once it fits: the next opening says nothing of an earlier save.
    vi.advanceTimersByTime(AUTOSAVE_MS);
    const again = setup({ stored: s.storage.entries() });
    await again.model.openByPath("/p/a");
    expect(titles(again.toasts)).toEqual(["Restored 1 verdict from your last session", "Opened a"]);
  });

  it("tells the native prefetch where the cursor is, and asks for the neighbours 60 ms after it settles", async () => {
    const s = setup();
    await s.model.openByPath("/p/a");
    // Not before the folder's first frame is on screen.
    vi.advanceTimersByTime(100);
    expect(s.source.focus).not.toHaveBeenCalled();
    expect(s.preloaded).toEqual([]);
    s.model.firstFrameShown();
    expect(s.source.focus.mock.calls).toEqual([[0]]);
    const opened = s.model.getSnapshot().session.photos;
    expect(s.preloaded).toEqual([1, 2, 3].map((i) => opened[i]!.displayUrl));
    vi.advanceTimersByTime(60);
    expect(s.preloaded.slice(3)).toEqual(neighbourUrls(opened, 0));
    s.preloaded.length = 0;
    s.model.dispatch({ type: "move", delta: 1 });
    vi.advanceTimersByTime(30);
    s.model.dispatch({ type: "move", delta: 1 });
    vi.advanceTimersByTime(59);
    expect(s.preloaded).toEqual([]);
    vi.advanceTimersByTime(1);
    const photos = s.model.getSnapshot().session.photos;
    expect(s.preloaded).toEqual([photos[3]!.displayUrl, photos[1]!.displayUrl, photos[4]!.displayUrl]);
    expect(s.source.focus.mock.calls).toEqual([[0], [1], [2]]);
  });

  it("starts the work around an opened folder's first photo at the latest a second after it shows, or when the user moves", async () => {
    const s = setup();
    await s.model.openByPath("/p/a");
    vi.advanceTimersByTime(FIRST_FRAME_LONGEST_MS - 1);
    expect(s.source.focus).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(s.source.focus.mock.calls).toEqual([[0]]);

    await s.model.openByPath("/p/b");
    s.model.dispatch({ type: "move", delta: 1 });
    expect(s.source.focus.mock.calls).toEqual([[0], [1]]);
    s.model.firstFrameShown(); // late: nothing more
    vi.advanceTimersByTime(FIRST_FRAME_LONGEST_MS);
    expect(s.source.focus.mock.calls).toEqual([[0], [1]]);
  });
});

describe("sending the keepers", () => {
  async function withKeepers(overrides: Partial<PhotoSource>) {
    const s = setup({ source: overrides, prefs: { verdictButtons: false } });
    await s.model.openByPath("/p/a");
    for (const key of ["2", "1", "2"]) s.model.key(press(key));
    s.model.openPicker();
    return s;
  }

  it("sends the keeper ids in list order, shows the progress and closes the picker", async () => {
    const seen: unknown[] = [];
    const s = await withKeepers({
      sendKeepers: vi.fn(async (ids, _gallery, onProgress) => {
        seen.push(s.model.getSnapshot().sending, s.model.getSnapshot().pickerOpen);
        onProgress(1, 2);
        seen.push(s.model.getSnapshot().sending);
        return { failures: 0, total: ids.length };
      }),
    });
    await s.model.pickGallery("g-1");
    expect(s.source.sendKeepers.mock.calls[0]!.slice(0, 2)).toEqual([["0", "2"], "g-1"]);
    expect(seen).toEqual([{ done: 0, total: 2 }, false, { done: 1, total: 2 }]);
    expect(s.model.getSnapshot().sending).toBeNull();
    expect(s.toasts.at(-1)).toEqual({ title: "Sent 2 keepers to your gallery", tone: "success" });
  });

  it.each([
    [{ failures: 1, total: 3 }, "Sent 2 of 3 keepers", "1 failed to upload. Try sending again."],
    [{ failures: 1, total: 1 }, "Sent 0 of 1 keeper", "1 failed to upload. Try sending again."],
  ])("counts failures in a toast that stays: %o", async (outcome, title, description) => {
    const s = await withKeepers({ sendKeepers: async () => outcome });
    await s.model.pickGallery("g-1");
    expect(s.toasts.at(-1)).toEqual({ title, description, tone: "error", duration: 0 });
  });

  it("shows a rejected send in a toast that stays", async () => {
    const s = await withKeepers({ sendKeepers: async () => Promise.reject("Sign-in didn’t complete.") });
    await s.model.pickGallery("g-1");
    expect(s.toasts.at(-1)).toEqual({ title: "Send failed", description: "Sign-in didn’t complete.", tone: "error", duration: 0 });
    expect(s.model.getSnapshot().sending).toBeNull();
  });

  it("says one keeper in the singular", async () => {
    const s = setup();
    await s.model.openByPath("/p/a");
    s.model.key(press("2"));
    await s.model.pickGallery("g-1");
    expect(s.toasts.at(-1)!.title).toBe("Sent 1 keeper to your gallery");
  });
});

describe("remove rejected", () => {
  it("leaves the no-folder screen's list empty with the folder still open when every photo goes, and undo brings them back", async () => {
    const s = setup({ prefs: { verdictButtons: false } });
    await s.model.openByPath("/p/a");
    for (let i = 0; i < 5; i++) s.model.key(press("1"));
    s.model.removeRejected();
    expect(s.model.getSnapshot().session.photos).toEqual([]);
    expect(s.model.getSnapshot().folder?.path).toBe("/p/a");
    s.toasts.at(-1)!.action!.onClick();
    expect(s.model.getSnapshot().session.photos).toHaveLength(5);
  });

  it("does nothing without a reject", async () => {
    const s = setup();
    await s.model.openByPath("/p/a");
    const before = s.model.getSnapshot();
    s.model.removeRejected();
    expect(s.model.getSnapshot()).toBe(before);
    expect(cullReducer(before.session, { type: "restoreRemoved" })).toBe(before.session);
  });
});

describe("derived values", () => {
  const photos = makePhotos(8, { 1: { flag: "soft" }, 5: { flag: "duplicate" } });
  const base = {
    folder: { name: "shoot", path: "/p/shoot" },
    busy: false,
    loadingName: null,
    sending: null,
    pickerOpen: false,
    paneOpen: true,
    sheetOpen: false,
    dragging: false,
    compareGroup: null,
    saveState: "idle" as const,
    suggestionPending: false,
  };
  const keep = { type: "setVerdict", verdict: "keep", advance: true } as const;
  const reject = { type: "setVerdict", verdict: "reject", advance: true } as const;
  const filter = (to: "all" | "flagged" | "keepers" | "rejects") => ({ type: "setFilter", filter: to }) as const;

  it.each<[string, CullAction[]]>([
    ["verdicts under all", [keep, reject, keep, { type: "undo" }, reject]],
    ["verdicts under keepers", [keep, keep, filter("keepers"), reject, { type: "undo" }, keep]],
    ["verdicts under rejects", [reject, reject, filter("rejects"), keep, reject]],
    ["verdicts under flagged", [filter("flagged"), reject, keep, { type: "move", delta: 1 }]],
    ["removing and restoring rejects", [reject, keep, reject, { type: "removeRejected" }, keep, { type: "restoreRemoved" }]],
    ["a pass's flags", [keep, { type: "cullDone", results: [{ id: "2", flag: "eyes_closed", group: null, quality: 0.5 }] }, filter("flagged")]],
  ])("%s: reused values equal those computed afresh", (_name, actions) => {
    const derive = createDeriver();
    let session = cullReducer(initialCullState, { type: "loaded", photos });
    const states = [{ ...base, session }];
    const derived = [derive(states[0]!)];
    for (const action of actions) {
      session = cullReducer(session, action);
      const state = { ...base, session };
      derived.push(derive(state));
      states.push(state);
      expect(derived.at(-1)).toEqual(createDeriver()(state));
    }
    // An earlier state, as the parts drawn a frame late give it, gets the values it got then.
    states.forEach((state, i) => expect(derive(state)).toBe(derived[i]));
  });
});
