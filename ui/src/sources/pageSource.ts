// The one source of the page's life: the native source inside the application (its module, and the shell
// modules it needs, are loaded only there), the demo source in the browser preview.
import { createDemoSource } from "./demoSource";
import type { PhotoSource } from "./types";
import { inDesktopShell } from "../shell/commands";

/** Photos of the browser preview's made-up shoot. */
export const DEMO_PHOTO_COUNT = 48;

export interface PageSourceOptions {
  /** The account store's: the device key, signing in first when none is held. */
  ensureKey: () => Promise<string>;
  /** The service base sent as `server`. */
  server: string;
}

export async function createPageSource(options: PageSourceOptions, inShell = inDesktopShell): Promise<PhotoSource> {
  if (!inShell) return createDemoSource(DEMO_PHOTO_COUNT);
  const { nativeSource } = await import("./nativeSource");
  return nativeSource(options);
}
