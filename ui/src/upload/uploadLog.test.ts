import { describe, expect, it } from "vitest";

import { EMPTY_LOG, LOG_ROWS, uploadLogReducer, type UploadLog } from "./uploadLog";
import type { UploadEvent } from "../shell/commands";


const event = (id: string, status: UploadEvent["status"], message = ""): UploadEvent => ({
  id: `/cards/A/${id}`,
  name: id,
  status,
  message,
});

const apply = (log: UploadLog, ...events: UploadEvent[]) =>
  events.reduce((current, e) => uploadLogReducer(current, { type: "event", event: e }), log);

describe("uploadLogReducer", () => {
  it("replaces a photo's row by its newer one, which moves to the top", () => {
    const log = apply(EMPTY_LOG, event("a.jpg", "start"), event("b.jpg", "start"), event("a.jpg", "done"));
    expect(log.rows).toEqual([
      { id: "/cards/A/a.jpg", status: "done", text: "a.jpg" },
      { id: "/cards/A/b.jpg", status: "start", text: "b.jpg" },
    ]);
    expect([log.sent, log.failed]).toEqual([1, 0]);
  });

  it.each([
    ["start", "", "a.jpg", [0, 0]],
    ["done", "", "a.jpg", [1, 0]],
    ["error", "Upload failed (HTTP 500).", "a.jpg: Upload failed (HTTP 500).", [0, 1]],
  ] as const)("a %s event shows %j as %j and counts %j", (status, message, text, counts) => {
    const log = apply(EMPTY_LOG, event("a.jpg", status, message));
    expect(log.rows).toEqual([{ id: "/cards/A/a.jpg", status, text }]);
    expect([log.sent, log.failed]).toEqual(counts);
  });

  it("keeps the newest 200 rows and counts past them", () => {
    const events = Array.from({ length: LOG_ROWS + 1 }, (_, i) => event(`${i}.jpg`, "done"));
    const log = apply(EMPTY_LOG, ...events);
    expect(log.rows).toHaveLength(200);
    expect(log.rows[0]?.text).toBe("200.jpg");
    expect(log.rows.at(-1)?.text).toBe("1.jpg");
    expect(log.sent).toBe(201);
    // A photo pushed out comes back as a new row, not as a second one.
    const again = apply(log, event("0.jpg", "error", "gone"));
    expect(again.rows[0]).toEqual({ id: "/cards/A/0.jpg", status: "error", text: "0.jpg: gone" });
    expect(again.rows).toHaveLength(200);
    expect(new Set(again.rows.map((r) => r.id)).size).toBe(200);
  });

  it("starting again resets the counts and keeps the log", () => {
    const before = apply(EMPTY_LOG, event("a.jpg", "done"), event("b.jpg", "error", "denied"));
    const started = uploadLogReducer(before, { type: "started" });
    expect(started.rows).toBe(before.rows);
    expect([started.sent, started.failed]).toEqual([0, 0]);
    // Uploads still under way after a stop or a new start keep counting.
    expect(apply(started, event("c.jpg", "done")).sent).toBe(1);
  });
});
