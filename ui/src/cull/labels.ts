// The words and numbers of the cull mode's bars and screens: filter tabs, button labels, reviewed shares,
// the recent folders' meta lines, the viewer's empty messages and every toast of the cull view.
import type { CullCounts, CullProgress, Filter } from "./cullSession";
import { FLAG_KEYS } from "./cullSession";
import { FLAG_LABELS } from "./flags";
import type { ToastOptions } from "../frame/toasts";
import type { SendOutcome, SuggestionResult } from "../sources/types";

/** "{n} {word}" with the word's plural form unless n is 1. */
export function counted(n: number, singular: string, plural = singular + "s"): string {
  return `${n} ${n === 1 ? singular : plural}`;
}

/** Percent rounded to the nearest integer (halves up); 0 for an empty whole. */
export function percent(part: number, whole: number): number {
  return whole > 0 ? Math.floor((part / whole) * 100 + 0.5) : 0;
}

/** The share of the photos that have a verdict, in percent. */
export function reviewedPercent(counts: Pick<CullCounts, "total" | "undecided">): number {
  return percent(counts.total - counts.undecided, counts.total);
}

/** The suggestion pass's progress in percent; 0 while its total is 0. */
export function passPercent(cull: Pick<CullProgress, "done" | "total">): number {
  return percent(cull.done, cull.total);
}

/** The place of the cursor among the visible photos, from 1; 0 with none visible, 1 when it is not visible. */
export function cursorPosition(visible: readonly number[], cursor: number): number {
  if (visible.length === 0) return 0;
  const at = visible.indexOf(cursor);
  return at < 0 ? 1 : at + 1;
}

// ---- Toolbar ---------------------------------------------------------------------------------------------

export interface FilterTab {
  key: Filter;
  label: string;
  /** The count shown beside the label. */
  count: (counts: CullCounts) => number;
}

export const FILTER_TABS: readonly FilterTab[] = [
  { key: "all", label: "All", count: (c) => c.total },
  { key: "flagged", label: "Flagged", count: (c) => c.flagged },
  { key: "keepers", label: "Keepers", count: (c) => c.keep },
  { key: "rejects", label: "Rejects", count: (c) => c.reject },
];

/** The tabs shown: "Flagged" only while something is flagged, or while it is the filter. */
export function visibleFilterTabs(counts: CullCounts, filter: Filter): readonly FilterTab[] {
  return FILTER_TABS.filter((tab) => tab.key !== "flagged" || counts.flagged > 0 || filter === "flagged");
}

/** The suggestion button's long and short labels. */
export function suggestLabels(cull: CullProgress): { long: string; short: string } {
  switch (cull.status) {
    case "running":
      return { long: `Analysing ${cull.done}/${cull.total}`, short: `${cull.done}/${cull.total}` };
    case "done":
      return { long: "Re-run suggestions", short: "Re-run" };
    case "idle":
      return { long: "Suggest throwaways", short: "Suggest" };
  }
}

/**
 * The send button's label in parts: "Send", then " {keep}" when there are keepers, then " keeper" or
 * " keepers", which the toolbar may hide (Send 3 keepers, Send 3, or Send keepers).
 */
export function sendLabel(keep: number): { count: string; noun: string } {
  return { count: keep > 0 ? ` ${keep}` : "", noun: keep === 1 ? " keeper" : " keepers" };
}

export function sendTip(keep: number): string {
  return keep > 0 ? "Upload only the keepers to a Pictrail gallery" : "Mark some keepers first";
}

// ---- Status bar and start screens ------------------------------------------------------------------------

export function removeRejectedTip(reject: number): string {
  return reject > 0 ? `Take the ${reject} rejected out of the session (undoable)` : "No rejects to remove yet";
}

/** The meta line of a recent folder: its size and how far its review got. */
export function recentMeta({ count, kept, rejected }: { count: number; kept: number; rejected: number }): string {
  const reviewed = kept + rejected;
  if (reviewed === 0) return `${count} photos, not started`;
  if (reviewed >= count) return `${count} photos, reviewed, ${kept} kept`;
  return `${count} photos, ${percent(reviewed, count)}% reviewed, ${kept} kept`;
}

/** The loading screen's lines, one every 1,500 ms, stopping on the last. */
export function loadLines(name: string): string[] {
  return [
    `Reading ${name}…`,
    "Pulling embedded previews…",
    "Sorting by capture time…",
    "Warming the first frames…",
    "Almost there…",
  ];
}

export const LOAD_LINE_MS = 1500;

// ---- Viewer ----------------------------------------------------------------------------------------------

export type EmptyAction = "suggest" | "showAll";

/** What the viewer says when nothing is visible under the filter ("all" always shows every photo). */
export function emptyViewer(
  filter: Filter,
  passStatus: CullProgress["status"],
): { message: string; action: { label: string; does: EmptyAction } } | null {
  const showAll = { label: "Show all photos", does: "showAll" } as const;
  switch (filter) {
    case "all":
      return null;
    case "flagged":
      return {
        message: "Nothing flagged yet. The pass flags soft, eyes-closed, clipped and duplicate frames.",
        action: passStatus === "idle" ? { label: "Suggest throwaways", does: "suggest" } : showAll,
      };
    case "keepers":
      return { message: "No keepers yet. Press 2 (or Keep) on a frame to keep it.", action: showAll };
    case "rejects":
      return { message: "No rejects yet. Press 1 (or Reject) on a frame to reject it.", action: showAll };
  }
}

// ---- Toasts ----------------------------------------------------------------------------------------------

/** A toast with its action named rather than bound: the view binds it. */
export type ToastText = Omit<ToastOptions, "action"> & { action?: string };

export const SHOWN_BRIEFLY = 2600;
export const VERDICT_BUTTONS_TOAST_MS = 3200;

export function openedToast(name: string, count: number): ToastText {
  return {
    title: `Opened ${name}`,
    description: `${counted(count, "photo")}, sorted by capture time.`,
    tone: "success",
    duration: SHOWN_BRIEFLY,
  };
}

export function restoredToast(n: number): ToastText {
  return { title: `Restored ${counted(n, "verdict")} from your last session`, tone: "info", duration: SHOWN_BRIEFLY };
}

/** An opened folder's session came from a save older than what the user last saw: that save did not fit. */
export function restoredBehindToast(n: number): ToastText {
  return {
    title: n > 0 ? `Restored ${counted(n, "verdict")} from an earlier save` : "Opened an earlier save of this folder",
    description: "Storage was full, so your last changes to this folder weren’t kept.",
    tone: "info",
    duration: 0,
  };
}

/** A session that could not be saved, even with the other folders' sessions cleared. */
export function saveFailedToast(): ToastText {
  return {
    title: "Couldn’t save this session",
    description: "Storage is full. Your verdicts stay while Pictrail is open, but the latest won’t survive a restart.",
    tone: "error",
    duration: 0,
  };
}

export function openFailedToast(error: string): ToastText {
  return { title: "Couldn’t open that folder", description: error, tone: "error" };
}

/** After a pass: how many of its results are flagged, by kind, with a way to review them. */
export function passToast(results: readonly SuggestionResult[]): ToastText {
  const byFlag = new Map(FLAG_KEYS.map((flag) => [flag, 0]));
  let flagged = 0;
  for (const result of results) {
    if (result.flag === null) continue;
    flagged++;
    byFlag.set(result.flag, (byFlag.get(result.flag) ?? 0) + 1);
  }
  if (flagged === 0) {
    return {
      title: "Nothing looks like an obvious throwaway",
      description: "No soft, eyes-closed, clipped or duplicate frames found.",
      tone: "success",
    };
  }
  const kinds = FLAG_KEYS.filter((flag) => byFlag.get(flag)! > 0).map(
    (flag) => `${byFlag.get(flag)} ${FLAG_LABELS[flag].toLowerCase()}`,
  );
  return {
    title: `Flagged ${flagged} of ${results.length} as likely throwaways`,
    description: `${kinds.join(", ")}. Suggestions only; you decide.`,
    tone: "success",
    action: "Review flagged",
  };
}

export function passFailedToast(error: string): ToastText {
  return { title: "Suggestions failed", description: error, tone: "error" };
}

export function resolvedToast(keptName: string, rejected: number): ToastText {
  return {
    title: `Kept ${keptName}, rejected ${rejected} from the burst`,
    description: "The sharpest frame by the suggestion pass.",
    tone: "success",
    action: "Undo",
  };
}

export function removedToast(n: number): ToastText {
  return {
    title: `Removed ${n} rejected from the session`,
    description: "Files on disk are untouched.",
    tone: "info",
    action: "Undo",
  };
}

export function sentToast({ failures, total }: SendOutcome): ToastText {
  const keepers = total === 1 ? "keeper" : "keepers";
  if (failures > 0) {
    return {
      title: `Sent ${total - failures} of ${total} ${keepers}`,
      description: `${failures} failed to upload. Try sending again.`,
      tone: "error",
      duration: 0,
    };
  }
  return { title: `Sent ${total} ${keepers} to your gallery`, tone: "success" };
}

export function sendFailedToast(error: string): ToastText {
  return { title: "Send failed", description: error, tone: "error", duration: 0 };
}

const VERDICT_BUTTONS_HINT = "1 rejects, 2 keeps. Bring them back in Settings.";

export function buttonsRetiredToast(): ToastText {
  return {
    title: "You know the keys, hiding the on-photo buttons",
    description: VERDICT_BUTTONS_HINT,
    tone: "info",
    duration: VERDICT_BUTTONS_TOAST_MS,
  };
}

export function buttonsHiddenToast(): ToastText {
  return { title: "Verdict buttons hidden", description: VERDICT_BUTTONS_HINT, tone: "info", duration: VERDICT_BUTTONS_TOAST_MS };
}
