// The window's own minimise, maximise or restore, and close buttons, for the undecorated window.
import { useEffect, useState } from "react";

import { getMainWindow } from "./mainWindow";
import type { ShellWindow } from "../shell/window";

type Action = (win: ShellWindow) => Promise<void>;

export function WindowControls({ getWindow = getMainWindow }: { getWindow?: () => Promise<ShellWindow | null> }) {
  const [maximized, setMaximized] = useState(false);

  useEffect(() => {
    let live = true;
    let unlisten: (() => void) | null = null;
    void getWindow()
      .then(async (win) => {
        if (!win) return;
        const read = () =>
          win
            .isMaximized()
            .then((value) => live && setMaximized(value))
            .catch(() => {});
        void read();
        const stop = await win.onResized(() => void read());
        // Unmounted while subscribing: end the subscription as soon as it exists.
        if (live) unlisten = stop;
        else stop();
      })
      .catch(() => {});
    return () => {
      live = false;
      unlisten?.();
    };
  }, [getWindow]);

  const act = (action: Action) =>
    void getWindow()
      .then((win) => (win ? action(win) : undefined))
      .catch(() => {});
  const restoreOrMaximize = maximized ? "Restore" : "Maximize";
  return (
    <div className="win-controls">
      <button type="button" className="win-btn" title="Minimize" aria-label="Minimize" onClick={() => act((w) => w.minimize())}>
        <svg viewBox="0 0 10 10" aria-hidden="true">
          <path d="M0.5 5h9" />
        </svg>
      </button>
      <button
        type="button"
        className="win-btn"
        title={restoreOrMaximize}
        aria-label={restoreOrMaximize}
        onClick={() => act((w) => w.toggleMaximize())}
      >
        <svg viewBox="0 0 10 10" aria-hidden="true">
          {maximized ? (
            <>
              <path d="M2.5 2.5v-2h7v7h-2" />
              <rect x="0.5" y="2.5" width="7" height="7" />
            </>
          ) : (
            <rect x="0.5" y="0.5" width="9" height="9" />
          )}
        </svg>
      </button>
      <button type="button" className="win-btn is-close" title="Close" aria-label="Close" onClick={() => act((w) => w.close())}>
        <svg viewBox="0 0 10 10" aria-hidden="true">
          <path d="m0.5 0.5 9 9m0-9-9 9" />
        </svg>
      </button>
    </div>
  );
}
