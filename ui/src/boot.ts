// The boot: the page's photo source, and, once the interface has rendered, showing the window. The window
// is created hidden so that the user never sees an empty frame; the native side shows it after 2 s when the
// page never does.
import { accountStore } from "./account/store";
import { SITE_ORIGIN } from "./shell/site";
import { createPageSource } from "./sources/pageSource";
import type { PhotoSource } from "./sources/types";

interface RevealableWindow {
  show(): Promise<void>;
  setFocus(): Promise<void>;
}

declare global {
  interface Window {
    /** "shown" once the page has shown its window (end-to-end tests read it). */
    __pictrailBoot?: "shown";
  }
}

async function mainWindow(): Promise<RevealableWindow> {
  const { getCurrentWindow } = await import("./shell/window");
  return getCurrentWindow();
}

/**
 * Shows the window, then gives it the keyboard focus. Failures are ignored: the native reveal shows the
 * window anyway. Resolves with whether the window was shown.
 */
export async function revealWindow(getWindow: () => Promise<RevealableWindow> = mainWindow): Promise<boolean> {
  try {
    const win = await getWindow();
    await win.show();
    if (typeof window !== "undefined") window.__pictrailBoot = "shown";
    await win.setFocus().catch(() => {});
    return true;
  } catch {
    return false;
  }
}

/** The page's one photo source: the native one inside the application, 48 made-up photos in a browser. */
export function createSource(): Promise<PhotoSource> {
  return createPageSource({ ensureKey: () => accountStore.ensureKey(), server: SITE_ORIGIN });
}
