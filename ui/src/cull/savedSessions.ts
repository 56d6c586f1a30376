// Saved culling sessions, one per folder in the web view's local storage, keyed by file name (photo ids are
// positions and change when files come and go). The ten most recently saved folders keep theirs.
import type { CullSessionState, Verdict, Verdicts } from "./cullSession";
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
  /** File name to suggestion; present only when the pass had finished. */
  flags?: Record<string, SavedFlag>;
  /** File name of the photo under the cursor. */
  cursorName: string;
  /** Milliseconds since 1970-01-01 UTC. */
  savedAt: number;
}

/** Folders whose sessions are kept; the session of an older one is deleted. */
export const SAVED_SESSION_LIMIT = 10;

export interface SessionStore {
  /** The folder's saved session; null when there is none or it cannot be read. */
  load(path: string): SavedCullSession | null;
  /** Saves the folder's session, then remembers the folder; a failed write is skipped without a word. */
  save(path: string, session: SavedCullSession): void;
  /** Puts the folder first among the kept ones and deletes the sessions of those beyond the tenth. */
  rememberPath(path: string): void;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export function createSessionStore({ storage = pageStorage() }: { storage?: StorageLike | null } = {}): SessionStore {
  function rememberPath(path: string): void {
    const stored = readJson(STORAGE_KEYS.cullSessions, storage);
    const known = Array.isArray(stored) ? stored.filter((p): p is string => typeof p === "string") : [];
    const paths = [path, ...known.filter((p) => p !== path)];
    for (const old of paths.slice(SAVED_SESSION_LIMIT)) removeKey(cullSessionKey(old), storage);
    writeJson(STORAGE_KEYS.cullSessions, paths.slice(0, SAVED_SESSION_LIMIT), storage);
  }

  return {
    load(path) {
      const value = readJson(cullSessionKey(path), storage);
      return isRecord(value) ? (value as unknown as SavedCullSession) : null;
    },
    save(path, session) {
      // Storage full: the session carries on from memory, and no older folder loses its session for it.
      if (writeJson(cullSessionKey(path), session, storage)) rememberPath(path);
    },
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
 * What is saved for the session: its verdicts, its flags once the pass has finished, its cursor. The verdicts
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
    saved.flags = Object.fromEntries(
      state.photos.map((p) => [p.name, { flag: p.flag, group: p.group, quality: p.quality }]),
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
    const saved = flags[photo.name];
    if (!isRecord(saved)) continue;
    results.push({ id: photo.id, flag: saved.flag ?? null, group: saved.group ?? null, quality: saved.quality ?? 0 });
  }
  return results;
}
