// The user's preferences: one object for the whole page, kept in local storage as JSON. Stored
// members are laid over the defaults (members this version does not know are kept and written back), the
// whole object is written on every change, and subscribers are told synchronously, in the order they
// subscribed.
import { createListeners } from "./listeners";
import { STORAGE_KEYS, readJson, writeJson, type StorageLike, pageStorage } from "../storage/keys";

export type StripSize = "s" | "m" | "l";
export type PaneView = "list" | "thumbs";

export interface Preferences {
  /** After a verdict by key or button, move to the next photo. */
  autoAdvance: boolean;
  /** Magnification of the peek zoom, 2 or 3. */
  peekZoom: number;
  /** Auto-upload reopens with the last watch folder. */
  rememberFolder: boolean;
  paneView: PaneView;
  /** Floating Reject and Keep buttons on the photo. */
  verdictButtons: boolean;
  /** Keyboard verdicts counted while the verdict buttons show; at 20 the buttons retire. */
  kbVerdicts: number;
  /** Run the suggestion pass as soon as a folder opens. */
  autoSuggest: boolean;
  stripSize: StripSize;
}

export const DEFAULT_PREFS: Readonly<Preferences> = Object.freeze({
  autoAdvance: true,
  peekZoom: 2,
  rememberFolder: true,
  paneView: "list",
  verdictButtons: true,
  kbVerdicts: 0,
  autoSuggest: false,
  stripSize: "m",
});

const isBoolean = (value: unknown) => typeof value === "boolean";

/** What each preference may hold; a stored value that does not fit gives way to the default. */
const FITS: { readonly [K in keyof Preferences]: (value: unknown) => boolean } = {
  autoAdvance: isBoolean,
  peekZoom: (value) => value === 2 || value === 3,
  rememberFolder: isBoolean,
  paneView: (value) => value === "list" || value === "thumbs",
  verdictButtons: isBoolean,
  kbVerdicts: (value) => Number.isSafeInteger(value) && (value as number) >= 0,
  autoSuggest: isBoolean,
  stripSize: (value) => value === "s" || value === "m" || value === "l",
};

/**
 * The stored preferences over the defaults; anything unreadable gives the defaults, and a stored value of
 * another type than its default's (`autoSuggest: []`) gives that default.
 */
export function loadPrefs(storage: StorageLike | null = pageStorage()): Preferences {
  const stored = readJson(STORAGE_KEYS.prefs, storage);
  if (typeof stored !== "object" || stored === null || Array.isArray(stored)) return { ...DEFAULT_PREFS };
  // A member this version does not know is kept as it is, and survives the next write.
  const prefs: Record<string, unknown> = { ...DEFAULT_PREFS, ...stored };
  for (const key of Object.keys(FITS) as (keyof Preferences)[]) {
    if (!FITS[key](prefs[key])) prefs[key] = DEFAULT_PREFS[key];
  }
  return prefs as unknown as Preferences;
}

export interface PrefsStore {
  /** The current preferences: the same object until the next change. */
  get(): Preferences;
  /** Lays the patch over the current preferences, stores the whole object, then tells every subscriber. */
  set(patch: Partial<Preferences>): void;
  /** Adds a listener; returns the function that removes it. */
  subscribe(listener: () => void): () => void;
}

export function createPrefsStore({ storage = pageStorage() }: { storage?: StorageLike | null } = {}): PrefsStore {
  let current: Preferences = loadPrefs(storage);
  const listeners = createListeners();
  return {
    get: () => current,
    set(patch) {
      current = { ...current, ...patch };
      writeJson(STORAGE_KEYS.prefs, current, storage); // a refused write leaves the change in memory
      listeners.notify();
    },
    subscribe: listeners.subscribe,
  };
}

/** The page's preferences, read when the page's script starts. */
export const prefsStore: PrefsStore = createPrefsStore();
