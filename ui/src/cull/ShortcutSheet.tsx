// The keyboard-shortcut sheet: a dialog listing every key of the culling. Escape or "?" closes it before any
// other key handler of the page sees the key; so does a click on the scrim.
import { useEffect, useRef } from "react";

import { shortcutGroups } from "./shortcuts";
import { Icons } from "../frame/icons";
import "./shortcuts.css";

export function ShortcutSheet({ onClose }: { onClose: () => void }) {
  const close = useRef(onClose);
  close.current = onClose;

  useEffect(() => {
    const key = (event: KeyboardEvent) => {
      if (event.key !== "Escape" && event.key !== "?") return;
      event.preventDefault();
      event.stopPropagation();
      event.stopImmediatePropagation();
      close.current();
    };
    window.addEventListener("keydown", key, true);
    return () => window.removeEventListener("keydown", key, true);
  }, []);

  return (
    <div
      className="modal-scrim"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div className="modal hotkeys" role="dialog" aria-modal="true" aria-label="Keyboard shortcuts">
        <div className="modal-head hotkeys-head">
          <div>
            <h2>Keyboard shortcuts</h2>
            <p>One hand on the keys, mouse optional.</p>
          </div>
          <button
            type="button"
            className="btn btn-sm btn-icon btn-ghost is-muted"
            aria-label="Close"
            data-tip="Close"
            data-kbd="Esc"
            onClick={onClose}
          >
            <Icons.X />
          </button>
        </div>
        <div className="hotkeys-grid">
          {shortcutGroups().map((group) => (
            <section key={group.title} className="hotkeys-group">
              <h3 className="section-label">{group.title}</h3>
              {group.rows.map((row) => (
                <div key={row.keys.join(" ")} className="hotkeys-row">
                  <span className="hotkeys-keys">
                    {row.keys.map((label) => (
                      <span key={label} className="kbd">
                        {label}
                      </span>
                    ))}
                  </span>
                  <span className="hotkeys-text">{row.text}</span>
                </div>
              ))}
            </section>
          ))}
        </div>
      </div>
    </div>
  );
}
