// The keyboard shortcuts as the shortcut sheet lists them, in three groups.
import { modifierLabel } from "../frame/keys";
import { platformIs } from "../frame/platform";

export interface ShortcutRow {
  /** Each shown as a key cap. */
  keys: readonly string[];
  text: string;
}

export interface ShortcutGroup {
  title: string;
  rows: readonly ShortcutRow[];
}

/** The sheet's groups; the modifier and backspace labels follow the platform ("⌘" and "⌫" on a Mac). */
export function shortcutGroups(isMac: boolean = platformIs("Mac")): ShortcutGroup[] {
  const mod = modifierLabel(isMac);
  const backspace = isMac ? "⌫" : "Bksp";
  return [
    {
      title: "Verdict",
      rows: [
        { keys: ["1", "X"], text: "Reject, then advance" },
        { keys: ["2", "P"], text: "Keep, then advance" },
        { keys: ["0"], text: "Clear verdict" },
        { keys: ["U", backspace], text: "Undo last verdict" },
      ],
    },
    {
      title: "Navigate",
      rows: [
        { keys: ["←", "→"], text: "Previous / next frame" },
        { keys: ["A", "D"], text: "Previous / next frame" },
        { keys: ["Home", "End"], text: "First / last frame" },
        { keys: ["F"], text: "Cycle filter" },
        { keys: ["C"], text: "Compare the frames of a burst" },
        { keys: ["K"], text: "In compare: keep the sharpest, reject the rest" },
      ],
    },
    {
      title: "View",
      rows: [
        { keys: ["Z", "Space"], text: "Peek at 100% (pans with the mouse)" },
        { keys: ["Esc"], text: "Back to fit" },
        { keys: [`${mod}\\`], text: "Show or hide the library pane" },
        { keys: [`${mod},`], text: "Settings" },
        { keys: ["?"], text: "This sheet" },
      ],
    },
  ];
}
