// The Auto-upload view's log, without React: one row per photo path, newest first, at most 200 rows, and
// the counts of photos sent and failed since the last start, which go on counting past 200.
import type { UploadEvent } from "../shell/commands";

export const LOG_ROWS = 200;

export interface LogRow {
  /** The photo's full path. */
  id: string;
  status: UploadEvent["status"];
  /** What the row shows: the file name, and for a failure ": " and the error text. */
  text: string;
}

export interface UploadLog {
  /** Newest first; never two rows for one path. */
  rows: readonly LogRow[];
  sent: number;
  failed: number;
}

export type UploadLogAction = { type: "event"; event: UploadEvent } | { type: "started" };

export const EMPTY_LOG: UploadLog = { rows: [], sent: 0, failed: 0 };

export function rowText({ name, message }: Pick<UploadEvent, "name" | "message">): string {
  return message ? `${name}: ${message}` : name;
}

export function uploadLogReducer(log: UploadLog, action: UploadLogAction): UploadLog {
  if (action.type === "started") return { ...log, sent: 0, failed: 0 }; // a new start keeps the rows
  const { event } = action;
  const row: LogRow = { id: event.id, status: event.status, text: rowText(event) };
  return {
    rows: [row, ...log.rows.filter((r) => r.id !== event.id)].slice(0, LOG_ROWS),
    sent: log.sent + (event.status === "done" ? 1 : 0),
    failed: log.failed + (event.status === "error" ? 1 : 0),
  };
}
