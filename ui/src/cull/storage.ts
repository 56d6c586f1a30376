// The culling's entries in the web view's local storage, and guarded access to it: storage that is full,
// unavailable or holding something unreadable never stops the culling.

export const FOLDER_SESSION_PREFIX = "pictrail.cull-session:";
export const FOLDER_SESSIONS_KEY = "pictrail.cull-sessions";
export const RECENT_FOLDERS_KEY = "pictrail.bins";

export type KeyValueStorage = Pick<Storage, "getItem" | "setItem" | "removeItem">;

/** The page's local storage, or null where it cannot be reached. */
export function browserStorage(): KeyValueStorage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

/** The parsed value under key; undefined when absent, unreadable or not JSON. */
export function readJson(storage: KeyValueStorage, key: string): unknown {
  try {
    const text = storage.getItem(key);
    return text === null ? undefined : JSON.parse(text);
  } catch {
    return undefined;
  }
}

/** Writes value as JSON; a failure (storage full or unavailable) is skipped. */
export function writeJson(storage: KeyValueStorage, key: string, value: unknown): void {
  try {
    storage.setItem(key, JSON.stringify(value));
  } catch {
    // carried on from memory
  }
}
