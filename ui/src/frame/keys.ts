// Key names shown to the user.
import { platformIs } from "./platform";

/** The label of the shortcut modifier: "⌘" on a Mac, else "Ctrl". */
export function modifierLabel(isMac: boolean = platformIs("Mac")): string {
  return isMac ? "⌘" : "Ctrl";
}
