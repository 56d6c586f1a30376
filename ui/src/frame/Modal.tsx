// What the page's dialogs share: the scrim that closes them when pressed outside, their close button, a key
// listener that sees its keys before every other handler of the page, and the sheet (a titled dialog).
import { useEffect, useRef, type ReactNode } from "react";

import { Icons } from "./icons";
import { useModal } from "./useModal";

/**
 * While mounted, keys for which `test` holds go to `onKey` before any other key handler of the page sees
 * them (a window listener in the capturing phase, stopping the key there).
 */
export function useFirstKey(test: (event: KeyboardEvent) => boolean, onKey: () => void): void {
  const latest = useRef({ test, onKey });
  latest.current = { test, onKey };
  useEffect(() => {
    const key = (event: KeyboardEvent) => {
      if (!latest.current.test(event)) return;
      event.preventDefault();
      event.stopPropagation();
      event.stopImmediatePropagation();
      latest.current.onKey();
    };
    window.addEventListener("keydown", key, true);
    return () => window.removeEventListener("keydown", key, true);
  }, []);
}

/**
 * The dimmed layer under a dialog; a press on the layer itself (not inside the dialog) closes. While it is
 * there the page's registry counts a dialog open, so that no screen behind it takes plain keys.
 */
export function Scrim({ onClose, children }: { onClose: () => void; children: ReactNode }) {
  useModal();
  return (
    <div
      className="modal-scrim"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      {children}
    </div>
  );
}

export function CloseButton({ onClose }: { onClose: () => void }) {
  return (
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
  );
}

export interface SheetProps {
  /** Added to the dialog's "modal" class. */
  className: string;
  title: string;
  line: string;
  /** Keys that close the sheet (before anything else sees them). */
  closeKeys: readonly string[];
  onClose: () => void;
  children: ReactNode;
}

/** A modal dialog with a heading, a line under it and a close button, over a scrim. */
export function Sheet({ className, title, line, closeKeys, onClose, children }: SheetProps) {
  useFirstKey((event) => closeKeys.includes(event.key), onClose);
  return (
    <Scrim onClose={onClose}>
      <div className={`modal ${className}`} role="dialog" aria-modal="true" aria-label={title}>
        <div className="modal-head sheet-head">
          <div>
            <h2>{title}</h2>
            <p>{line}</p>
          </div>
          <CloseButton onClose={onClose} />
        </div>
        {children}
      </div>
    </Scrim>
  );
}
