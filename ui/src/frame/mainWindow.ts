// The window this page lives in, loaded on first use; null outside the desktop application.
import { inDesktopShell } from "../shell/commands";
import type { ShellWindow } from "../shell/window";

let loaded: Promise<ShellWindow | null> | null = null;

export function getMainWindow(): Promise<ShellWindow | null> {
  if (!inDesktopShell) return Promise.resolve(null);
  loaded ??= import("../shell/window").then(({ getCurrentWindow }) => getCurrentWindow()).catch(() => null);
  return loaded;
}
