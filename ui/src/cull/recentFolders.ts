// The recent folders of the library pane and the no-folder screen. Read once from local storage, kept in
// memory (where the list may grow past ten within one page life), and the first ten written back after
// every change.
import type { SavedCullSession } from "./savedSessions";
import { createListeners } from "../frame/listeners";
import { STORAGE_KEYS, pageStorage, readJson, writeJson, type StorageLike } from "../storage/keys";

export interface RecentFolder {
  /** The folder path as opened. */
  path: string;
  /** Its display name (folderName). */
  name: string;
  /** Number of photos when it was last opened. */
  count: number;
}

export interface RecentFolderStore {
  subscribe(listener: () => void): () => void;
  /** The list, most recent first; the same array until the next change. */
  getSnapshot(): readonly RecentFolder[];
  /** Puts the folder first; any other entry with its path goes. */
  opened(folder: RecentFolder): void;
  /** Takes the folder out of the list; the folder on disk is untouched. */
  forget(path: string): void;
}

export const RECENT_FOLDERS_STORED = 10;

function isRecentFolder(value: unknown): value is RecentFolder {
  if (typeof value !== "object" || value === null) return false;
  const entry = value as Partial<RecentFolder>;
  return typeof entry.path === "string" && typeof entry.name === "string" && typeof entry.count === "number";
}

export function createRecentFolderStore({ storage = pageStorage() }: { storage?: StorageLike | null } = {}): RecentFolderStore {
  let folders: readonly RecentFolder[] | undefined;
  const listeners = createListeners();

  function current(): readonly RecentFolder[] {
    if (folders === undefined) {
      const stored = readJson(STORAGE_KEYS.bins, storage);
      folders = Array.isArray(stored) ? stored.filter(isRecentFolder) : [];
    }
    return folders;
  }

  function replace(next: readonly RecentFolder[]): void {
    folders = next;
    writeJson(STORAGE_KEYS.bins, next.slice(0, RECENT_FOLDERS_STORED), storage);
    listeners.notify();
  }

  return {
    subscribe: listeners.subscribe,
    getSnapshot: current,
    opened(folder) {
      replace([{ path: folder.path, name: folder.name, count: folder.count }, ...current().filter((f) => f.path !== folder.path)]);
    },
    forget(path) {
      const list = current();
      if (list.some((f) => f.path === path)) replace(list.filter((f) => f.path !== path));
    },
  };
}

export const recentFolderStore: RecentFolderStore = createRecentFolderStore();

export interface RecentFolderSummary extends RecentFolder {
  kept: number;
  rejected: number;
}

/** The first `limit` folders with the keeps and rejects of their saved sessions (0 without one). */
export function recentSummaries(
  folders: readonly RecentFolder[],
  loadSession: (path: string) => SavedCullSession | null,
  limit = 4,
): RecentFolderSummary[] {
  return folders.slice(0, limit).map((folder) => {
    const verdicts = Object.values(loadSession(folder.path)?.verdicts ?? {});
    return {
      ...folder,
      kept: verdicts.filter((v) => v === "keep").length,
      rejected: verdicts.filter((v) => v === "reject").length,
    };
  });
}
