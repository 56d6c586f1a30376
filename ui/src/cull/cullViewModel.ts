// The cull view without React: the session and every piece of view state around it, the opening of a
// folder, the keys, the suggestion pass, the comparison of a burst, sending, and what follows each change
// (autosave, the native prefetch's focus, the neighbours' previews, a pending suggestion). The component
// renders its snapshot and hands it the user's actions.
import {
  burstOf,
  compareFrames as framesOfGroup,
  compareStep,
  rankSharpness,
  type Frame,
} from "./bursts";
import { cullKeyAction, isPaneShortcut, preventsDefault, type KeyPress } from "./cullKeys";
import {
  countVerdicts,
  cullReducer,
  initialCullState,
  nextFilter,
  visibleIndices,
  type CullAction,
  type CullCounts,
  type CullSessionState,
  type Verdict,
  type Verdicts,
} from "./cullSession";
import {
  buttonsHiddenToast,
  buttonsRetiredToast,
  cursorPosition,
  openFailedToast,
  openedToast,
  passFailedToast,
  passToast,
  removedToast,
  resolvedToast,
  restoredBehindToast,
  restoredToast,
  saveFailedToast,
  sendFailedToast,
  sentToast,
  type EmptyAction,
  type ToastText,
} from "./labels";
import { createNeighbourPreloader, loadImage, warmFirstFrames } from "./preload";
import { recentFolderStore, type RecentFolderStore } from "./recentFolders";
import {
  buildSavedSession,
  resultsFromSavedFlags,
  sessionStore,
  verdictsByName,
  verdictsForPhotos,
  type SessionStore,
} from "./savedSessions";
import { errorText } from "../frame/errorText";
import { modalRegistry, type ModalRegistry } from "../frame/modals";
import { prefsStore, type PrefsStore } from "../frame/prefs";
import type { Timers, ToastOptions } from "../frame/toasts";
import { folderName } from "../sources/folderName";
import type { DropKind, OpenedFolder, Photo, PhotoSource } from "../sources/types";
import { STORAGE_KEYS, pageStorage, readText, writeText, type StorageLike } from "../storage/keys";

export type SaveState = "idle" | "saving" | "saved";

export interface CullViewState {
  session: CullSessionState;
  /** The open folder. */
  folder: { name: string; path: string } | null;
  /** A folder is being opened. */
  busy: boolean;
  /** The name the loading screen shows while a folder opens. */
  loadingName: string | null;
  /** While keepers are being sent. */
  sending: { done: number; total: number } | null;
  pickerOpen: boolean;
  paneOpen: boolean;
  sheetOpen: boolean;
  /** A drag is over the window. */
  dragging: boolean;
  /** The burst being compared. */
  compareGroup: number | null;
  /** The autosave mark of the library pane; never back to "idle". */
  saveState: SaveState;
  /** Run the suggestion pass as soon as the loaded list allows. */
  suggestionPending: boolean;
}

/** What the screens are given, recomputed only when what it depends on changes. */
export interface CullDerived {
  visible: readonly number[];
  counts: CullCounts;
  /** The photo at the cursor; none when nothing is visible. */
  photo: Photo | null;
  verdict: Verdict | null;
  /** Up to four other frames of the current photo's group, and the size of the group. */
  burst: { frames: Frame[]; count: number };
  comparing: boolean;
  /** Every photo of the compared group, whatever the filter. */
  compareFrames: readonly Frame[];
  keeperIds: readonly string[];
  /** Place of the cursor among the visible photos, from 1. */
  position: number;
}

export interface CullViewDeps {
  source: PhotoSource;
  sessions?: SessionStore;
  recent?: RecentFolderStore;
  prefs?: PrefsStore;
  modals?: ModalRegistry;
  storage?: StorageLike | null;
  /** Shows a toast (the page's toast region). */
  toast?: (options: ToastOptions) => void;
  timers?: Timers;
  now?: () => number;
  /**
   * Waits (6,000 ms at most) until the first frames of a folder are decoded, then asks for the display
   * previews of its second to fourth photos.
   */
  warm?: (photos: readonly Photo[]) => Promise<void>;
  /** Asks for a neighbour's display preview without waiting for it. */
  preload?: (url: string) => void;
}

export const AUTOSAVE_MS = 400;
/** The longest an opened folder waits for the view to report its first frame on screen. */
export const FIRST_FRAME_LONGEST_MS = 1000;

export interface CullViewModel {
  subscribe(listener: () => void): () => void;
  getSnapshot(): CullViewState;
  /** The derived values of a snapshot (the same object for the same snapshot). */
  derive(state: CullViewState): CullDerived;
  /** Subscribes to dropped folders; returns the function that ends it. */
  start(): () => void;
  /** The mode shows the cull view and no tour covers it: only then it takes keys and drops. */
  setActive(active: boolean): void;
  setToast(toast: (options: ToastOptions) => void): void;

  openByDialog(): Promise<void>;
  openByPath(path: string): Promise<void>;
  forget(path: string): void;
  dropReport(paths: readonly string[], kind: DropKind): void;

  dispatch(action: CullAction): void;
  /** A key pressed in the window: whether the culling took it, and so whether its default is prevented. */
  key(press: KeyPress): { handled: boolean; preventDefault: boolean };

  togglePane(): void;
  openSheet(): void;
  closeSheet(): void;
  openPicker(): void;
  closePicker(): void;

  suggest(): Promise<void>;
  pickGallery(galleryId: string): Promise<void>;
  removeRejected(): void;
  toggleCompare(): void;
  exitCompare(): void;
  openFrame(index: number): void;
  keepSharpest(): void;
  viewerVerdict(verdict: Verdict | null): void;
  dismissVerdictButtons(): void;
  emptyAction(does: EmptyAction): void;

  /** The opened folder's first frame is on screen: the work around its first photo may start. */
  firstFrameShown(): void;
  /** The page is going away: saves at once. */
  pagehide(): void;
  dispose(): void;
}

const realTimers: Timers = {
  setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof globalThis.setTimeout>),
};

/** A dropped file is taken for its folder: a path ending in a dot and 2 to 5 letters or digits. */
export function dropTarget(path: string): string {
  if (!/\.[A-Za-z0-9]{2,5}$/.test(path)) return path;
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  if (cut < 0) return path;
  return cut === 0 ? path.slice(0, 1) : path.slice(0, cut);
}

const sameNumbers = (a: readonly number[], b: readonly number[]) =>
  a.length === b.length && a.every((value, i) => value === b[i]);

function countOf(verdicts: Verdicts): number {
  return Object.values(verdicts).filter((v) => v === "keep" || v === "reject").length;
}

/**
 * Derives the screens' values, reusing each one whose inputs have not changed since the last call. A state
 * derived before (the parts drawn a frame late are given earlier states) gives the same values again.
 */
export function createDeriver(): (state: CullViewState) => CullDerived {
  let last: { state: CullViewState; derived: CullDerived } | null = null;
  const derivedOf = new WeakMap<CullViewState, CullDerived>();
  return (state) => {
    const known = derivedOf.get(state);
    if (known) return known;
    const prev = last;
    const { session, compareGroup } = state;
    const same = (...pairs: Array<[unknown, unknown]>) => prev !== null && pairs.every(([a, b]) => Object.is(a, b));
    const was = prev?.state.session;

    const sameVerdicts = same([was?.photos, session.photos], [was?.verdicts, session.verdicts]);
    // Under "all" and "flagged" a verdict shows or hides no photo.
    const byVerdict = session.filter === "keepers" || session.filter === "rejects";
    const sameShown = byVerdict ? sameVerdicts : same([was?.photos, session.photos]);
    let visible = sameShown && same([was?.filter, session.filter]) ? prev!.derived.visible : visibleIndices(session);
    // The same photos visible: the same array, so that the filmstrip's runs are not recomputed.
    if (prev && visible !== prev.derived.visible && sameNumbers(visible, prev.derived.visible)) {
      visible = prev.derived.visible;
    }
    const counts = sameVerdicts ? prev!.derived.counts : countVerdicts(session);
    const keeperIds = sameVerdicts
      ? prev!.derived.keeperIds
      : session.photos.filter((p) => session.verdicts[p.id] === "keep").map((p) => p.id);

    const photo = visible.length > 0 ? (session.photos[session.cursor] ?? null) : null;
    const burst = same([prev?.derived.photo, photo], [was?.photos, session.photos])
      ? prev!.derived.burst
      : photo
        ? burstOf(session.photos, session.cursor)
        : { frames: [], count: 0 };
    const frames =
      compareGroup === null
        ? []
        : same([prev?.state.compareGroup, compareGroup], [was?.photos, session.photos]) &&
            prev!.derived.compareFrames.length > 0
          ? prev!.derived.compareFrames
          : framesOfGroup(session.photos, compareGroup);

    const derived: CullDerived = {
      visible,
      counts,
      photo,
      verdict: photo ? (session.verdicts[photo.id] ?? null) : null,
      burst,
      comparing: compareGroup !== null && photo !== null && photo.group === compareGroup,
      compareFrames: frames,
      keeperIds,
      position: cursorPosition(visible, session.cursor),
    };
    last = { state, derived };
    derivedOf.set(state, derived);
    return derived;
  };
}

export function createCullViewModel(deps: CullViewDeps): CullViewModel {
  const {
    source,
    sessions = sessionStore,
    recent = recentFolderStore,
    prefs = prefsStore,
    modals = modalRegistry,
    storage = pageStorage(),
    timers = realTimers,
    now = Date.now,
    warm = warmFirstFrames,
    preload = (url: string) => void loadImage(url),
  } = deps;
  let toast = deps.toast ?? (() => {});

  let state: CullViewState = {
    session: initialCullState,
    folder: null,
    busy: false,
    loadingName: null,
    sending: null,
    pickerOpen: false,
    paneOpen: readText(STORAGE_KEYS.pane, storage) !== "closed",
    sheetOpen: false,
    dragging: false,
    compareGroup: null,
    saveState: "idle",
    suggestionPending: false,
  };
  const derive = createDeriver();
  const listeners = new Set<() => void>();
  /** For this page life: folder path to the verdicts of that folder by file name. */
  const folderMemory = new Map<string, Record<string, Verdict>>();
  let active = true;
  let saveTimer: unknown = null;
  const neighbours = createNeighbourPreloader(preload);
  let focusedKey = "";

  const canSave = (s: CullViewState) => s.folder !== null && s.session.photos.length > 0;

  /** The folder whose saves do not fit; the user has been told, once for as long as they keep failing. */
  let failingSaves: string | null = null;

  function saveNow(): void {
    if (saveTimer !== null) timers.clearTimeout(saveTimer);
    saveTimer = null;
    // Checked again here: "Remove rejected" may have emptied the list since the save was asked for, and an
    // empty session saved would bring back no flags at the next opening.
    if (!canSave(state)) return;
    const path = state.folder!.path;
    if (sessions.save(path, buildSavedSession(state.session, now()))) {
      failingSaves = null;
      if (state.saveState !== "saved") commit({ ...state, saveState: "saved" });
      return;
    }
    // Not saved: the pane's mark does not say it is, and the user hears of it once.
    if (state.saveState !== "idle") commit({ ...state, saveState: "idle" });
    if (failingSaves !== path) {
      failingSaves = path;
      show(saveFailedToast());
    }
  }

  /** What follows a change: autosave, the prefetch focus, the neighbours' previews. */
  function follow(prev: CullViewState, next: CullViewState): CullViewState {
    const a = prev.session;
    const b = next.session;
    const listChanged = a.photos !== b.photos;
    const cursorChanged = a.cursor !== b.cursor;
    if (
      (listChanged || cursorChanged || a.verdicts !== b.verdicts || prev.folder !== next.folder) &&
      canSave(next)
    ) {
      if (saveTimer !== null) timers.clearTimeout(saveTimer);
      saveTimer = timers.setTimeout(() => {
        saveTimer = null;
        saveNow();
      }, AUTOSAVE_MS);
      if (next.saveState !== "saving") next = { ...next, saveState: "saving" };
    }

    // The user moving on needs no first frame reported.
    if (cursorChanged && !listChanged) endFirstFrameWait();
    if (firstFrameWait !== null) neighbours.cancel();
    else aroundCurrent(b, listChanged || cursorChanged);
    return next;
  }

  /**
   * Tells the native prefetch where the cursor is and, when it has moved, asks for the neighbours' previews.
   * An opened folder does neither before its first frame is on screen: the renders around its first photo
   * took the cores from that frame and from the page that draws it.
   */
  function aroundCurrent(session: CullSessionState, moved: boolean): void {
    const current = session.photos[session.cursor];
    const key = current ? `${session.cursor} ${current.displayUrl}` : "";
    if (key !== focusedKey) {
      focusedKey = key;
      if (current) source.focus?.(Number(current.id));
    }
    if (moved) neighbours.schedule(session.photos, session.cursor);
  }

  /**
   * While an opened folder waits for its first frame on screen (told by the view, or at the latest after a
   * while): the timer of that latest.
   */
  let firstFrameWait: unknown = null;

  /** Ends the wait for the first frame; true when there was one. */
  function endFirstFrameWait(): boolean {
    if (firstFrameWait === null) return false;
    timers.clearTimeout(firstFrameWait);
    firstFrameWait = null;
    return true;
  }

  /** The first frame is on screen: the second, third and fourth photos' display previews, then the rest. */
  function firstFrameDone(): void {
    if (!endFirstFrameWait()) return;
    for (const photo of state.session.photos.slice(1, 4)) preload(photo.displayUrl);
    aroundCurrent(state.session, true);
    suggestIfPending();
  }

  function commit(next: CullViewState): void {
    if (next === state) return;
    // A change that leaves nothing to save ("Remove rejected" taking out every photo) comes after the save
    // of what the user did just before it.
    if (saveTimer !== null && canSave(state) && !canSave(next)) {
      saveNow();
      next = { ...next, saveState: state.saveState };
    }
    const prev = state;
    state = follow(prev, next);
    for (const listener of [...listeners]) listener();
    suggestIfPending();
  }

  /**
   * A pending suggestion starts as soon as the list allows it, once the opened folder's first frame is on
   * screen: started before, the pass took the cores from that frame.
   */
  function suggestIfPending(): void {
    if (
      state.suggestionPending &&
      firstFrameWait === null &&
      state.session.photos.length > 0 &&
      state.session.cull.status === "idle"
    ) {
      commit({ ...state, suggestionPending: false });
      void suggest();
    }
  }

  const set = (changes: Partial<CullViewState>) => commit({ ...state, ...changes });

  function dispatch(action: CullAction): void {
    const session = cullReducer(state.session, action);
    if (session !== state.session) set({ session });
  }

  function show(text: ToastText, onAction?: () => void): void {
    const { action, ...options } = text;
    toast(action && onAction ? { ...options, action: { label: action, onClick: onAction } } : options);
  }

  // ---- Opening ---------------------------------------------------------------------------------------

  async function apply(opened: OpenedFolder | null): Promise<void> {
    if (!opened) return;
    if (state.folder) folderMemory.set(state.folder.path, verdictsByName(state.session, { withRemoved: true }));
    await warm(opened.photos);
    // The folder that goes keeps its last changes, also those of the last 400 ms.
    if (saveTimer !== null && canSave(state)) saveNow();

    const saved = sessions.load(opened.path);
    const remembered = folderMemory.get(opened.path);
    const byName = remembered ?? saved?.verdicts ?? {};
    const verdicts = verdictsForPhotos(opened.photos, byName);

    let session = cullReducer(state.session, { type: "loaded", photos: opened.photos, verdicts });
    // The pass had finished: its suggestions are back, and it counts as done also when it flagged and grouped
    // nothing (a session saves only the photos it flagged or grouped).
    if (saved?.flags) {
      session = cullReducer(session, { type: "cullDone", results: resultsFromSavedFlags(opened.photos, saved.flags) });
    }
    const cursorName = saved?.cursorName ?? "";
    const at = cursorName ? opened.photos.findIndex((photo) => photo.name === cursorName) : -1;
    if (at >= 1) session = cullReducer(session, { type: "goto", index: at });

    endFirstFrameWait();
    firstFrameWait = timers.setTimeout(firstFrameDone, FIRST_FRAME_LONGEST_MS);
    commit({
      ...state,
      session,
      folder: { name: opened.name, path: opened.path },
      compareGroup: null,
      suggestionPending: prefs.get().autoSuggest && !saved?.flags,
    });
    const restored = countOf(verdicts);
    // A session older than what the user last saw of the folder (its last save did not fit) says so.
    if (!remembered && saved && sessions.behind(opened.path)) show(restoredBehindToast(restored));
    else if (!remembered && restored > 0) show(restoredToast(restored));
    recent.opened({ path: opened.path, name: opened.name, count: opened.photos.length });
    show(openedToast(opened.name, opened.photos.length));
  }

  /** The opening under way, settled once it has replaced the folder or failed. */
  let openingUnderWay: Promise<void> | null = null;

  async function opening(open: () => Promise<OpenedFolder | null>, loadingName: string | null): Promise<void> {
    if (state.busy) return;
    set({ busy: true, loadingName });
    const underWay = (async () => {
      try {
        await apply(await open());
      } catch (error) {
        show(openFailedToast(errorText(error)));
      } finally {
        set({ busy: false, loadingName: null });
      }
    })();
    openingUnderWay = underWay;
    await underWay;
    if (openingUnderWay === underWay) openingUnderWay = null;
  }

  const openByDialog = () => opening(() => source.openFolder((name) => set({ loadingName: name })), null);
  const openByPath = (path: string) => opening(() => source.openPath(path), folderName(path));

  // ---- Suggestion pass -------------------------------------------------------------------------------

  async function suggest(): Promise<void> {
    if (state.session.cull.status === "running" || state.session.photos.length === 0) return;
    // Progress and results belong to the folder the pass was started for.
    const opening = state.session.opening;
    const current = () => state.session.opening === opening;
    dispatch({ type: "cullStart", total: state.session.photos.length, opening });
    try {
      const results = await source.runCull((done, total) => dispatch({ type: "cullProgress", done, total, opening }));
      if (!current()) return;
      dispatch({ type: "cullDone", results, opening });
      show(passToast(results), () => dispatch({ type: "setFilter", filter: "flagged" }));
    } catch (error) {
      // The native side ends a pass when another folder is opened, before the page has that folder's list:
      // whether the pass still matters is known once the opening has replaced the folder, or failed.
      if (openingUnderWay) await openingUnderWay;
      if (!current()) return;
      dispatch({ type: "cullDone", results: [], opening });
      show(passFailedToast(errorText(error)));
    }
  }

  // ---- Verdicts, comparing, removing -----------------------------------------------------------------

  function judge(verdict: Verdict | null, advance: boolean): void {
    if (derive(state).visible.length === 0) return;
    dispatch({ type: "setVerdict", verdict, advance });
  }

  function countKeyboardVerdict(): void {
    const { verdictButtons, kbVerdicts } = prefs.get();
    if (!verdictButtons) return;
    const count = kbVerdicts + 1;
    if (count >= 20) {
      prefs.set({ kbVerdicts: count, verdictButtons: false });
      show(buttonsRetiredToast());
    } else {
      prefs.set({ kbVerdicts: count });
    }
  }

  function toggleCompare(): void {
    const { photo, burst } = derive(state);
    if (!photo || photo.group === null || burst.count < 2) return;
    set({ compareGroup: state.compareGroup === photo.group ? null : photo.group });
  }

  function keepSharpest(): void {
    const { comparing, compareFrames } = derive(state);
    if (!comparing) return;
    const { sharpest } = rankSharpness(compareFrames.map((frame) => frame.photo.quality ?? 0));
    if (sharpest === null) return;
    const kept = compareFrames[sharpest]!.photo;
    dispatch({ type: "resolveGroup", keepId: kept.id, ids: compareFrames.map((frame) => frame.photo.id) });
    show(resolvedToast(kept.name, compareFrames.length - 1), () => dispatch({ type: "undo" }));
  }

  function removeRejected(): void {
    const n = derive(state).counts.reject;
    if (n === 0) return;
    dispatch({ type: "removeRejected" });
    show(removedToast(n), () => dispatch({ type: "restoreRemoved" }));
  }

  function step(direction: 1 | -1): void {
    const { comparing, compareFrames } = derive(state);
    if (!comparing) return dispatch({ type: "move", delta: direction });
    const index = compareStep(compareFrames, state.session.cursor, direction);
    if (index !== null) dispatch({ type: "goto", index });
  }

  function togglePane(): void {
    const paneOpen = !state.paneOpen;
    writeText(STORAGE_KEYS.pane, paneOpen ? "open" : "closed", storage);
    set({ paneOpen });
  }

  /** Whether the view takes culling keys now: active, photos shown, and nothing of the page over them. */
  function takesKeys(): boolean {
    return (
      active &&
      state.session.photos.length > 0 &&
      state.loadingName === null &&
      !state.pickerOpen &&
      !state.sheetOpen &&
      !modals.isOpen()
    );
  }

  function key(press: KeyPress): { handled: boolean; preventDefault: boolean } {
    const none = { handled: false, preventDefault: false };
    if (isPaneShortcut(press)) {
      if (!active || state.pickerOpen || state.sheetOpen || modals.isOpen()) return none;
      togglePane();
      return { handled: true, preventDefault: true };
    }
    if (!takesKeys()) return none;
    const action = cullKeyAction(press);
    if (!action) return none;
    const { comparing } = derive(state);
    switch (action) {
      case "reject":
      case "keep":
        judge(action, prefs.get().autoAdvance);
        countKeyboardVerdict();
        break;
      case "clear":
        judge(null, false);
        break;
      case "next":
        step(1);
        break;
      case "previous":
        step(-1);
        break;
      case "first":
        dispatch({ type: "goto", index: 0 });
        break;
      case "last":
        dispatch({ type: "goto", index: state.session.photos.length - 1 });
        break;
      case "zoom":
        if (!comparing) dispatch({ type: "toggleZoom" });
        break;
      case "escape":
        if (comparing) set({ compareGroup: null });
        else dispatch({ type: "clearZoom" });
        break;
      case "undo":
        dispatch({ type: "undo" });
        break;
      case "filter":
        dispatch({ type: "setFilter", filter: nextFilter(state.session.filter, derive(state).counts) });
        break;
      case "compare":
        toggleCompare();
        break;
      case "sharpest":
        keepSharpest();
        break;
      case "sheet":
        set({ sheetOpen: true });
        break;
    }
    return { handled: true, preventDefault: preventsDefault(action) };
  }

  // ---- Sending -----------------------------------------------------------------------------------------

  async function pickGallery(galleryId: string): Promise<void> {
    const ids = [...derive(state).keeperIds];
    if (ids.length === 0 || state.sending) return;
    set({ pickerOpen: false, sending: { done: 0, total: ids.length } });
    try {
      const outcome = await source.sendKeepers(ids, galleryId, (done, total) => set({ sending: { done, total } }));
      show(sentToast(outcome));
    } catch (error) {
      show(sendFailedToast(errorText(error)));
    } finally {
      set({ sending: null });
    }
  }

  // ---- Drops -------------------------------------------------------------------------------------------

  function dropReport(paths: readonly string[], kind: DropKind): void {
    if (!active) return;
    if (kind === "over") {
      if (!state.dragging) set({ dragging: true });
      return;
    }
    if (state.dragging) set({ dragging: false });
    if (kind !== "drop" || state.busy) return;
    const first = paths[0];
    if (first) void openByPath(dropTarget(first));
  }

  function start(): () => void {
    if (!source.onDrop) return () => {};
    let stop: (() => void) | null = null;
    let gone = false;
    source.onDrop((paths, kind) => dropReport(paths, kind)).then(
      (unsubscribe) => {
        if (gone) unsubscribe();
        else stop = unsubscribe;
      },
      () => {},
    );
    return () => {
      gone = true;
      stop?.();
    };
  }

  return {
    subscribe(listener) {
      const entry = () => listener();
      listeners.add(entry);
      return () => void listeners.delete(entry);
    },
    getSnapshot: () => state,
    derive,
    start,
    setActive(value) {
      active = value;
      if (!value && state.dragging) set({ dragging: false });
    },
    setToast(next) {
      toast = next;
    },
    openByDialog,
    openByPath,
    forget: (path) => recent.forget(path),
    dropReport,
    dispatch,
    key,
    togglePane,
    openSheet: () => set({ sheetOpen: true }),
    closeSheet: () => set({ sheetOpen: false }),
    openPicker: () => set({ pickerOpen: true }),
    closePicker: () => set({ pickerOpen: false }),
    suggest,
    pickGallery,
    removeRejected,
    toggleCompare,
    exitCompare: () => set({ compareGroup: null }),
    openFrame(index) {
      dispatch({ type: "goto", index });
      set({ compareGroup: null });
    },
    keepSharpest,
    viewerVerdict: (verdict) => judge(verdict, verdict !== null && prefs.get().autoAdvance),
    dismissVerdictButtons() {
      prefs.set({ verdictButtons: false });
      show(buttonsHiddenToast());
    },
    emptyAction(does) {
      if (does === "suggest") void suggest();
      else dispatch({ type: "setFilter", filter: "all" });
    },
    firstFrameShown: firstFrameDone,
    pagehide() {
      if (canSave(state)) saveNow();
    },
    dispose() {
      if (saveTimer !== null) timers.clearTimeout(saveTimer);
      saveTimer = null;
      endFirstFrameWait();
      neighbours.cancel();
    },
  };
}
