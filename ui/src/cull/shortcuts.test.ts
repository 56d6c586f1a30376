import { describe, expect, it } from "vitest";

import { shortcutGroups } from "./shortcuts";

describe("the shortcut sheet's labels", () => {
  it.each([
    [true, "⌘\\", "⌘,", "⌫"],
    [false, "Ctrl\\", "Ctrl,", "Bksp"],
  ])("on a Mac: %s", (isMac, pane, settings, backspace) => {
    const rows = shortcutGroups(isMac).flatMap((group) => group.rows);
    expect(rows.find((row) => row.text === "Show or hide the library pane")!.keys).toEqual([pane]);
    expect(rows.find((row) => row.text === "Settings")!.keys).toEqual([settings]);
    expect(rows.find((row) => row.text === "Undo last verdict")!.keys).toEqual(["U", backspace]);
  });
});
