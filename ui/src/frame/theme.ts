// The theme: "light", "dark" or "system", kept in local storage. "system" leaves the root element without
// data-theme, so that the style sheet follows the desktop's light or dark setting (live: the shell passes
// the desktop's setting on to the web view). The page's pre-paint script applies the same rule.
import { STORAGE_KEYS, pageStorage, readText, type StorageLike } from "../storage/keys";

export type Theme = "light" | "dark" | "system";

export const THEMES: readonly Theme[] = ["light", "dark", "system"];

export function isTheme(value: unknown): value is Theme {
  return typeof value === "string" && (THEMES as readonly string[]).includes(value);
}

/** The stored theme; "light" when absent, unreadable or unknown. */
export function readTheme(storage: StorageLike | null = pageStorage()): Theme {
  const stored = readText(STORAGE_KEYS.theme, storage);
  return isTheme(stored) ? stored : "light";
}

/** Sets the root's data-theme, or removes it for "system". */
export function applyTheme(theme: Theme, root: Element = document.documentElement): void {
  if (theme === "system") root.removeAttribute("data-theme");
  else root.setAttribute("data-theme", theme);
}
