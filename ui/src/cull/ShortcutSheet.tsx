// The keyboard-shortcut sheet: a dialog listing every key of the culling. Escape or "?" closes it before any
// other key handler of the page sees the key; so does a click on the scrim.
import { shortcutGroups } from "./shortcuts";
import { Sheet } from "../frame/Modal";
import "./shortcuts.css";

const CLOSE_KEYS = ["Escape", "?"];

export function ShortcutSheet({ onClose }: { onClose: () => void }) {
  return (
    <Sheet
      className="hotkeys"
      title="Keyboard shortcuts"
      line="One hand on the keys, mouse optional."
      closeKeys={CLOSE_KEYS}
      onClose={onClose}
    >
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
    </Sheet>
  );
}
