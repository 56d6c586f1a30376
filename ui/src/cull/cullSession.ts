// Everything the user decides about the open folder, in one state value changed only by cullReducer: the
// photos, one verdict per photo, the cursor, the filter, the peek zoom, the suggestion pass's progress, the
// undo history and the batches taken out by "Remove rejected". Every action that changes nothing gives back
// the very state it was given, so a view can skip the redraw.
import type { Flag, Photo, SuggestionResult } from "../sources/types";

export type Verdict = "keep" | "reject";
export type Filter = "all" | "flagged" | "keepers" | "rejects";

/** Photo id to verdict; null and absent both mean undecided. Entries of photos taken out stay. */
export type Verdicts = Readonly<Record<string, Verdict | null>>;

export interface CullProgress {
  status: "idle" | "running" | "done";
  done: number;
  total: number;
}

export interface HistoryRecord {
  id: string;
  /** The photo's verdict before the change. */
  prev: Verdict | null;
}

/** One undo step: a single verdict, or (with `batch`) every verdict of a burst resolution. */
export interface HistoryEntry extends HistoryRecord {
  batch?: readonly HistoryRecord[];
}

export interface RemovedBatch {
  /** The photos taken out, in list order. */
  photos: readonly Photo[];
  /** The index each had in the list at that moment, ascending. */
  positions: readonly number[];
}

export interface CullSessionState {
  /** In folder order, less those taken out by "Remove rejected". */
  photos: readonly Photo[];
  verdicts: Verdicts;
  /** Index into photos of the current photo; 0 for an empty list. */
  cursor: number;
  filter: Filter;
  zoom: boolean;
  cull: CullProgress;
  /** Oldest first, at most HISTORY_LIMIT entries. */
  history: readonly HistoryEntry[];
  /** Oldest first. */
  removed: readonly RemovedBatch[];
  /**
   * Counts the folders loaded into this state. A suggestion pass runs for seconds: its progress and results
   * carry the opening they were started for and are dropped once another folder has been loaded, since
   * photo ids are positions and the new folder's photos have the same ones.
   */
  opening: number;
}

export interface CullCounts {
  total: number;
  keep: number;
  reject: number;
  undecided: number;
  flagged: number;
  byFlag: Record<Flag, number>;
}

export type CullAction =
  | { type: "loaded"; photos: readonly Photo[]; verdicts?: Verdicts }
  | { type: "cullStart"; total: number; opening?: number }
  | { type: "cullProgress"; done: number; total: number; opening?: number }
  | { type: "cullDone"; results: readonly SuggestionResult[]; opening?: number }
  | { type: "setVerdict"; verdict: Verdict | null; advance: boolean }
  | { type: "resolveGroup"; keepId: string; ids: readonly string[] }
  | { type: "undo" }
  | { type: "move"; delta: number }
  | { type: "goto"; index: number }
  | { type: "setFilter"; filter: Filter }
  | { type: "toggleZoom" }
  | { type: "clearZoom" }
  | { type: "removeRejected" }
  | { type: "restoreRemoved" };

export const HISTORY_LIMIT = 200;

/** The order in which the filter key steps. */
export const FILTER_CYCLE: readonly Filter[] = ["all", "flagged", "keepers", "rejects"];

export const FLAG_KEYS: readonly Flag[] = ["soft", "eyes_closed", "exposure", "duplicate"];

export const initialCullState: CullSessionState = {
  photos: [],
  verdicts: {},
  cursor: 0,
  filter: "all",
  zoom: false,
  cull: { status: "idle", done: 0, total: 0 },
  history: [],
  removed: [],
  opening: 0,
};

export function verdictOf(state: Pick<CullSessionState, "verdicts">, id: string): Verdict | null {
  return state.verdicts[id] ?? null;
}

export function isVisible(state: Pick<CullSessionState, "filter" | "verdicts">, photo: Photo): boolean {
  switch (state.filter) {
    case "all":
      return true;
    case "flagged":
      return photo.flag !== null;
    case "keepers":
      return verdictOf(state, photo.id) === "keep";
    case "rejects":
      return verdictOf(state, photo.id) === "reject";
  }
}

export function visibleIndices(state: CullSessionState): number[] {
  const indices: number[] = [];
  state.photos.forEach((photo, i) => {
    if (isVisible(state, photo)) indices.push(i);
  });
  return indices;
}

/**
 * The index itself when that photo is visible, or when none is; else the visible index nearest to it, the
 * lower one on a tie. 0 for an empty list.
 */
export function nearestVisibleIndex(state: CullSessionState, index: number): number {
  const { photos } = state;
  if (photos.length === 0) return 0;
  const start = Math.min(Math.max(index, 0), photos.length - 1);
  if (isVisible(state, photos[start]!)) return start;
  for (let d = 1; d < photos.length; d++) {
    const below = start - d;
    const above = start + d;
    if (below < 0 && above >= photos.length) break;
    if (below >= 0 && isVisible(state, photos[below]!)) return below;
    if (above < photos.length && isVisible(state, photos[above]!)) return above;
  }
  return start;
}

/** The first visible index beyond start in the direction (+1 or -1); else nearestVisibleIndex of start. */
export function nextVisibleIndex(state: CullSessionState, start: number, direction: 1 | -1): number {
  const { photos } = state;
  for (let i = start + direction; i >= 0 && i < photos.length; i += direction) {
    if (isVisible(state, photos[i]!)) return i;
  }
  return nearestVisibleIndex(state, start);
}

export function countVerdicts(state: CullSessionState): CullCounts {
  const counts: CullCounts = {
    total: state.photos.length,
    keep: 0,
    reject: 0,
    undecided: 0,
    flagged: 0,
    byFlag: { soft: 0, eyes_closed: 0, exposure: 0, duplicate: 0 },
  };
  for (const photo of state.photos) {
    const verdict = verdictOf(state, photo.id);
    if (verdict === "keep") counts.keep++;
    else if (verdict === "reject") counts.reject++;
    else counts.undecided++;
    if (photo.flag !== null) {
      counts.flagged++;
      counts.byFlag[photo.flag]++;
    }
  }
  return counts;
}

/** The filter after `current` in the cycle; "flagged" takes part only while some photo is flagged. */
export function nextFilter(current: Filter, counts: Pick<CullCounts, "flagged">): Filter {
  const cycle = counts.flagged > 0 ? FILTER_CYCLE : FILTER_CYCLE.filter((f) => f !== "flagged");
  const at = cycle.indexOf(current);
  return at < 0 ? "all" : cycle[(at + 1) % cycle.length]!;
}

/** The state with these members laid over it, or the state itself when none of them differs. */
function patch(state: CullSessionState, changes: Partial<CullSessionState>): CullSessionState {
  for (const key of Object.keys(changes) as Array<keyof CullSessionState>) {
    if (!Object.is(state[key], changes[key])) return { ...state, ...changes };
  }
  return state;
}

function withProgress(state: CullSessionState, cull: CullProgress): CullSessionState {
  const same = state.cull.status === cull.status && state.cull.done === cull.done && state.cull.total === cull.total;
  return same ? state : { ...state, cull };
}

function pushHistory(history: readonly HistoryEntry[], entry: HistoryEntry): HistoryEntry[] {
  const next = [...history, entry];
  return next.length > HISTORY_LIMIT ? next.slice(next.length - HISTORY_LIMIT) : next;
}

function indexOfId(photos: readonly Photo[], id: string): number {
  return photos.findIndex((photo) => photo.id === id);
}

/** A pass's report belongs to the opening it names; one without a name belongs to the current one. */
function isStale(state: CullSessionState, opening: number | undefined): boolean {
  return opening !== undefined && opening !== state.opening;
}

function applyResults(state: CullSessionState, results: readonly SuggestionResult[]): CullSessionState {
  const cull: CullProgress = { status: "done", done: state.photos.length, total: state.photos.length };
  if (results.length === 0) return withProgress(state, cull);
  const byId = new Map<string, SuggestionResult>();
  for (const result of results) byId.set(result.id, result); // the last one wins
  let changed = false;
  const photos = state.photos.map((photo) => {
    const result = byId.get(photo.id);
    if (!result || (result.flag === photo.flag && result.group === photo.group && result.quality === photo.quality)) {
      return photo;
    }
    changed = true;
    return { ...photo, flag: result.flag, group: result.group, quality: result.quality };
  });
  return withProgress(changed ? { ...state, photos } : state, cull);
}

export function cullReducer(state: CullSessionState, action: CullAction): CullSessionState {
  switch (action.type) {
    case "loaded":
      return {
        ...initialCullState,
        photos: action.photos,
        verdicts: action.verdicts ?? {},
        filter: state.filter,
        opening: state.opening + 1,
      };

    case "cullStart":
      if (isStale(state, action.opening)) return state;
      return withProgress(state, { status: "running", done: 0, total: action.total });

    case "cullProgress":
      if (isStale(state, action.opening)) return state;
      return withProgress(state, { status: "running", done: action.done, total: action.total });

    case "cullDone":
      if (isStale(state, action.opening)) return state;
      return applyResults(state, action.results);

    case "setVerdict": {
      const photo = state.photos[state.cursor];
      if (!photo) return state;
      const next: CullSessionState = {
        ...state,
        history: pushHistory(state.history, { id: photo.id, prev: verdictOf(state, photo.id) }),
        verdicts: { ...state.verdicts, [photo.id]: action.verdict },
      };
      // Judged with the new verdict: under "rejects", keeping a photo moves on to the next rejected one.
      return action.advance ? { ...next, cursor: nextVisibleIndex(next, state.cursor, 1) } : next;
    }

    case "resolveGroup": {
      const present = new Set(state.photos.map((photo) => photo.id));
      const ids = action.ids.filter((id) => present.has(id));
      if (!ids.includes(action.keepId)) return state;
      const batch = ids.map((id) => ({ id, prev: verdictOf(state, id) }));
      const verdicts: Record<string, Verdict | null> = { ...state.verdicts };
      for (const id of ids) verdicts[id] = id === action.keepId ? "keep" : "reject";
      const next: CullSessionState = {
        ...state,
        verdicts,
        history: pushHistory(state.history, { id: action.keepId, prev: verdictOf(state, action.keepId), batch }),
      };
      return { ...next, cursor: nearestVisibleIndex(next, indexOfId(state.photos, action.keepId)) };
    }

    case "undo": {
      const entry = state.history[state.history.length - 1];
      if (!entry) return state;
      const verdicts: Record<string, Verdict | null> = { ...state.verdicts };
      for (const record of entry.batch ?? [entry]) verdicts[record.id] = record.prev;
      const at = indexOfId(state.photos, entry.id);
      return {
        ...state,
        verdicts,
        history: state.history.slice(0, -1),
        cursor: at >= 0 ? at : state.cursor,
      };
    }

    case "move":
      return patch(state, { cursor: nextVisibleIndex(state, state.cursor, action.delta >= 0 ? 1 : -1), zoom: false });

    case "goto":
      return patch(state, { cursor: nearestVisibleIndex(state, action.index), zoom: false });

    case "setFilter": {
      if (action.filter === state.filter) return patch(state, { cursor: nearestVisibleIndex(state, state.cursor) });
      const next = { ...state, filter: action.filter };
      return { ...next, cursor: nearestVisibleIndex(next, state.cursor) };
    }

    case "toggleZoom":
      return { ...state, zoom: !state.zoom };

    case "clearZoom":
      return patch(state, { zoom: false });

    case "removeRejected": {
      const kept: Photo[] = [];
      const taken: Photo[] = [];
      const positions: number[] = [];
      state.photos.forEach((photo, i) => {
        if (verdictOf(state, photo.id) === "reject") {
          taken.push(photo);
          positions.push(i);
        } else {
          kept.push(photo);
        }
      });
      if (taken.length === 0) return state;
      const current = state.photos[state.cursor];
      const stays = current ? kept.indexOf(current) : -1;
      const next: CullSessionState = {
        ...state,
        photos: kept,
        removed: [...state.removed, { photos: taken, positions }],
      };
      const cursor = stays >= 0 ? stays : Math.max(0, Math.min(state.cursor, kept.length - 1));
      return { ...next, cursor: nearestVisibleIndex(next, cursor) };
    }

    case "restoreRemoved": {
      const batch = state.removed[state.removed.length - 1];
      if (!batch) return state;
      const photos = [...state.photos];
      // Positions ascend, so each photo goes back into the list as it was once those before it are back.
      batch.photos.forEach((photo, k) => {
        const position = batch.positions[k] ?? photos.length;
        photos.splice(Math.min(position, photos.length), 0, photo);
      });
      const current = state.photos[state.cursor];
      const at = current ? photos.indexOf(current) : -1;
      const next: CullSessionState = { ...state, photos, removed: state.removed.slice(0, -1) };
      return { ...next, cursor: nearestVisibleIndex(next, at >= 0 ? at : state.cursor) };
    }
  }
}
