// The page's way to the native side: the bridge our shell injects as window.__PICTRAIL__, typed. The other
// shell modules (event, window, dialog, updater, process) build on this one; components use those modules,
// never the bridge itself.

/** One delivery of a native event to a listener. */
export interface ShellEvent<T> {
  event: string;
  id: number;
  payload: T;
}

interface Bridge {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (event: ShellEvent<unknown>) => void): Promise<number>;
  unlisten(event: string, id: number): Promise<void>;
  readonly label: string;
  /** True when the web view composites the page's layers through GL; false when it paints it on the CPU. */
  readonly composited: boolean;
  /** The service origin a test run points the page at; absent in normal runs. */
  readonly siteOrigin?: string;
}

declare global {
  interface Window {
    __PICTRAIL__?: Bridge;
  }
}

/** Marks an element whose own presses move the window; a double click on it toggles maximise. */
export const DRAG_REGION_ATTRIBUTE = "data-drag-region";

/** The rejection of every call made outside the desktop application (the browser preview). */
export const NOT_IN_SHELL = "not running in the desktop application";

export function shellBridge(): Bridge | undefined {
  return typeof window === "undefined" ? undefined : window.__PICTRAIL__;
}

/** True when the page runs inside the desktop application. Fixed when the page loads. */
export const inDesktopShell: boolean = shellBridge() !== undefined;

/**
 * True when the desktop application's web view paints the page on the CPU: each frame is then painted as one
 * rectangle around all that changed in it. False where layers are composited (through GL, and in browsers).
 * Fixed when the page loads.
 */
export const paintedOnCpu: boolean = shellBridge()?.composited === false;

/**
 * Calls a native command (or, with a "facility:operation" name, one of the shell's own operations).
 * Resolves with the JSON answer; rejects with the plain-text error.
 */
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const bridge = shellBridge();
  if (!bridge) return Promise.reject(NOT_IN_SHELL);
  return bridge.invoke(cmd, args) as Promise<T>;
}
