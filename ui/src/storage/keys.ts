// Everything the page keeps in the web view's local storage, under one prefix, and the guarded ways to
// read and write it. Storage can be unavailable or full at any time: a read then gives nothing and a
// write is skipped, never an exception.

/** Every local-storage key of the page. The pre-paint script in index.html reads `theme` and `prefs`. */
export const STORAGE_KEYS = {
  /** JSON object: the preferences. */
  prefs: "pictrail.prefs",
  /** "light", "dark" or "system". */
  theme: "pictrail.theme",
  /** "1" once the welcome tour was finished. */
  onboarded: "pictrail.onboarded",
  /** "open" or "closed": the library pane. */
  pane: "pictrail.pane",
  /** JSON list of recent folders, at most 10. */
  bins: "pictrail.bins",
  /** Followed by a folder path: JSON of that folder's saved culling session. */
  cullSessionPrefix: "pictrail.cull-session:",
  /** JSON list of the folder paths whose sessions are stored, at most 10. */
  cullSessions: "pictrail.cull-sessions",
  /**
   * JSON list of the folder paths whose last save did not fit: what is stored for them is older than what the
   * user last saw.
   */
  cullSessionsBehind: "pictrail.cull-sessions-behind",
  /** The watch folder of Auto-upload, a full path. */
  folder: "pictrail.folder",
  /**
   * The browser preview's demo key. Inside the application the device key is never written here: a value
   * found at start is moved to the protected store and removed.
   */
  key: "pictrail.key",
} as const;

export type StorageKey = (typeof STORAGE_KEYS)[keyof typeof STORAGE_KEYS];

/** The session key of one folder. */
export function cullSessionKey(folderPath: string): string {
  return STORAGE_KEYS.cullSessionPrefix + folderPath;
}

/** The part of the Storage interface the page uses; tests pass a Map-backed one. */
export type StorageLike = Pick<Storage, "getItem" | "setItem" | "removeItem">;

/** The page's local storage, or null where there is none (or reaching it throws). */
export function pageStorage(): StorageLike | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

/** The stored text, or null when absent or unreadable. */
export function readText(key: string, storage: StorageLike | null = pageStorage()): string | null {
  try {
    return storage ? storage.getItem(key) : null;
  } catch {
    return null;
  }
}

/** Stores the text; false when storage refused it (full or unavailable). */
export function writeText(key: string, value: string, storage: StorageLike | null = pageStorage()): boolean {
  try {
    if (!storage) return false;
    storage.setItem(key, value);
    return true;
  } catch {
    return false;
  }
}

export function removeKey(key: string, storage: StorageLike | null = pageStorage()): void {
  try {
    storage?.removeItem(key);
  } catch {
    // nothing to do: the entry stays
  }
}

/** The stored value parsed as JSON, or undefined when absent, unreadable or not JSON. */
export function readJson(key: string, storage: StorageLike | null = pageStorage()): unknown {
  const stored = readText(key, storage);
  if (stored === null) return undefined;
  try {
    return JSON.parse(stored) as unknown;
  } catch {
    return undefined;
  }
}

/** Stores the value as JSON; false when it could not be stored. */
export function writeJson(key: string, value: unknown, storage: StorageLike | null = pageStorage()): boolean {
  let serialised: string;
  try {
    serialised = JSON.stringify(value);
  } catch {
    return false;
  }
  return writeText(key, serialised, storage);
}

/**
 * A storage in memory, for tests and for a page without storage. With a quota it holds at most that many
 * characters of keys and values, and refuses a write beyond it as the web view's storage does.
 */
export function memoryStorage(
  initial: Record<string, string> = {},
  { quota = Infinity }: { quota?: number } = {},
): StorageLike & { entries(): Record<string, string> } {
  const map = new Map(Object.entries(initial));
  const size = () => [...map].reduce((sum, [key, value]) => sum + key.length + value.length, 0);
  return {
    getItem: (key) => map.get(key) ?? null,
    setItem: (key, value) => {
      const text = String(value);
      const old = map.get(key);
      if (size() - (old === undefined ? 0 : key.length + old.length) + key.length + text.length > quota) {
        throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
      }
      map.set(key, text);
    },
    removeItem: (key) => void map.delete(key),
    entries: () => Object.fromEntries(map),
  };
}
