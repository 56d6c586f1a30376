// Saved culling sessions, one per folder in the web view's local storage, keyed by file name (photo ids are
// positions and change when files come and go). The ten most recently saved folders keep theirs. What is
// read back is checked member by member: another version's or a damaged entry gives up what does not fit
// and keeps the rest. A save that does not fit makes room by dropping the oldest other folders' sessions;
// when even that is not enough, the folder is marked as saved behind what the user last saw, so that its
// older session is never restored without saying so.
import type { CullSessionState, Verdict, Verdicts } from "./cullSession";
import { isFlag } from "./flags";
import type { Flag, Photo, SuggestionResult } from "../sources/types";
import {
  STORAGE_KEYS,
  cullSessionKey,
  pageStorage,
  readJson,
  removeKey,
  writeJson,
  type StorageLike,
} from "../storage/keys";

export interface SavedFlag {
  flag: Flag | null;
  group: number | null;
  quality: number | null;
}

export interface SavedCullSession {
  /** File name to verdict; undecided photos are absent. */
  verdicts: Record<string, Verdict>;
  /**
   * File name to suggestion, for the photos that have a flag or a group; present only when the pass had
   * finished. (Sessions saved before held an entry for every photo; they read the same.)
   */
  flags?: Record<string, SavedFlag>;
  /** File name of the photo under the cursor. */
  cursorName: string;
  /** Milliseconds since 1970-01-01 UTC. */
  savedAt: number;
}

/** Folders whose sessions are kept; the session of an older one is deleted. */
export const SAVED_SESSION_LIMIT = 10;

export interface SessionStore {
  /** The folder's saved session, what fits of it; null when there is none or it cannot be read. */
  load(path: string): SavedCullSession | null;
  /**
   * Saves the folder's session, then remembers the folder. When it does not fit, the sessions of the other
   * folders go, oldest first, until it does. False when it could not be saved even then: the folder is then
   * marked as saved behind (see `behind`).
   */
  save(path: string, session: SavedCullSession): boolean;
  /** True when the folder's last save failed: what is stored for it is older than what the user last saw. */
  behind(path: string): boolean;
  /** Puts the folder first among the kept ones and deletes the sessions of those beyond the tenth. */
  rememberPath(path: string): void;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

const finite = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);

/** One saved suggestion: a flag of a kind this version knows, a whole group number, a quality number. */
function readFlag(value: unknown): SavedFlag | null {
  if (!isRecord(value)) return null;
  return {
    flag: isFlag(value.flag) ? value.flag : null,
    group: Number.isSafeInteger(value.group) ? (value.group as number) : null,
    quality: finite(value.quality) ? value.quality : 0,
  };
}

/** A stored session as this version reads it: whatever does not fit is dropped, the rest kept. */
export function readSavedSession(value: unknown): SavedCullSession | null {
  if (!isRecord(value)) return null;
  const verdicts = isRecord(value.verdicts)
    ? Object.fromEntries(
        Object.entries(value.verdicts).filter((entry): entry is [string, Verdict] => entry[1] === "keep" || entry[1] === "reject"),
      )
    : {};
  const session: SavedCullSession = {
    verdicts,
    cursorName: typeof value.cursorName === "string" ? value.cursorName : "",
    savedAt: finite(value.savedAt) ? value.savedAt : 0,
  };
  if (isRecord(value.flags)) {
    session.flags = Object.fromEntries(
      Object.entries(value.flags).flatMap(([name, entry]) => {
        const flag = readFlag(entry);
        return flag ? [[name, flag]] : [];
      }),
    );
  }
  return session;
}

const readPaths = (key: string, storage: StorageLike | null): string[] => {
  const stored = readJson(key, storage);
  return Array.isArray(stored) ? stored.filter((p): p is string => typeof p === "string") : [];
};

export function createSessionStore({ storage = pageStorage() }: { storage?: StorageLike | null } = {}): SessionStore {
  const behindPaths = () => readPaths(STORAGE_KEYS.cullSessionsBehind, storage);

  /** Marks or clears the folder's mark; false when the mark could not be stored. */
  function markBehind(path: string, isBehind: boolean): boolean {
    const known = behindPaths();
    if (known.includes(path) === isBehind) return true;
    const paths = isBehind ? [path, ...known].slice(0, SAVED_SESSION_LIMIT) : known.filter((p) => p !== path);
    if (paths.length > 0) return writeJson(STORAGE_KEYS.cullSessionsBehind, paths, storage);
    removeKey(STORAGE_KEYS.cullSessionsBehind, storage);
    return true;
  }

  function rememberPath(path: string): void {
    const known = readPaths(STORAGE_KEYS.cullSessions, storage);
    const paths = [path, ...known.filter((p) => p !== path)];
    for (const old of paths.slice(SAVED_SESSION_LIMIT)) removeKey(cullSessionKey(old), storage);
    writeJson(STORAGE_KEYS.cullSessions, paths.slice(0, SAVED_SESSION_LIMIT), storage);
  }

  /** Writes the session, dropping the other folders' sessions, oldest first, for as long as it does not fit. */
  function write(path: string, session: SavedCullSession): boolean {
    const key = cullSessionKey(path);
    if (writeJson(key, session, storage)) return true;
    const others = readPaths(STORAGE_KEYS.cullSessions, storage).filter((p) => p !== path);
    while (others.length > 0) {
      const oldest = others.pop()!;
      removeKey(cullSessionKey(oldest), storage);
      writeJson(STORAGE_KEYS.cullSessions, [path, ...others], storage);
      if (writeJson(key, session, storage)) return true;
    }
    return false;
  }

  return {
    load(path) {
      return readSavedSession(readJson(cullSessionKey(path), storage));
    },
    save(path, session) {
      if (write(path, session)) {
        rememberPath(path);
        markBehind(path, false);
        return true;
      }
      // What is stored for the folder is older than what the user now sees: restored only with a word, and
      // when not even the mark can be stored, not restored at all.
      if (!markBehind(path, true)) removeKey(cullSessionKey(path), storage);
      return false;
    },
    behind: (path) => behindPaths().includes(path),
    rememberPath,
  };
}

export const sessionStore: SessionStore = createSessionStore();

/** File name to verdict of every photo that has one, those of the given removed batches too. */
export function verdictsByName(
  state: Pick<CullSessionState, "photos" | "verdicts" | "removed">,
  { withRemoved = false }: { withRemoved?: boolean } = {},
): Record<string, Verdict> {
  const byName: Record<string, Verdict> = {};
  const photos = withRemoved ? [...state.photos, ...state.removed.flatMap((batch) => batch.photos)] : state.photos;
  for (const photo of photos) {
    const verdict = state.verdicts[photo.id];
    if (verdict === "keep" || verdict === "reject") byName[photo.name] = verdict;
  }
  return byName;
}

/**
 * What is saved for the session: its verdicts, its suggestions once the pass has finished, its cursor. The verdicts
 * of photos taken out by "Remove rejected" are saved too: the files are still in the folder and come back
 * when it reopens, and they must come back judged.
 */
export function buildSavedSession(state: CullSessionState, now: number): SavedCullSession {
  const saved: SavedCullSession = {
    verdicts: verdictsByName(state, { withRemoved: true }),
    cursorName: state.photos[state.cursor]?.name ?? "",
    savedAt: now,
  };
  if (state.cull.status === "done") {
    // Only the photos the pass flagged or grouped: a photo without either is as a new opening lists it, and
    // its quality counts only within a group.
    saved.flags = Object.fromEntries(
      state.photos
        .filter((p) => p.flag !== null || p.group !== null)
        .map((p) => [p.name, { flag: p.flag, group: p.group, quality: p.quality }]),
    );
  }
  return saved;
}

/** Verdicts by file name matched to these photos, as photo id to verdict; names not in the list are dropped. */
export function verdictsForPhotos(photos: readonly Photo[], byName: Readonly<Record<string, unknown>>): Verdicts {
  const verdicts: Record<string, Verdict> = {};
  for (const photo of photos) {
    if (!Object.hasOwn(byName, photo.name)) continue;
    const verdict = byName[photo.name];
    if (verdict === "keep" || verdict === "reject") verdicts[photo.id] = verdict;
  }
  return verdicts;
}

/** The saved suggestions of the photos that have one, as pass results. */
export function resultsFromSavedFlags(
  photos: readonly Photo[],
  flags: Readonly<Record<string, SavedFlag>>,
): SuggestionResult[] {
  const results: SuggestionResult[] = [];
  for (const photo of photos) {
    if (!Object.hasOwn(flags, photo.name)) continue;
    const saved = readFlag(flags[photo.name]);
    if (saved) results.push({ id: photo.id, flag: saved.flag, group: saved.group, quality: saved.quality });
  }
  return results;
}
