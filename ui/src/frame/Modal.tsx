// What the page's dialogs share: the scrim that closes them when pressed outside, their close button, the
// page's rule that the topmost dialog alone takes keys, and the sheet (a titled dialog).
import { useEffect, useRef, type ReactNode, type RefObject } from "react";

import { Icons } from "./icons";
import { takeKeys, type Layer } from "./modals";
import { useModal } from "./useModal";

/**
 * Moves the keyboard focus into the dialog (the element with the dialog role inside `container`) when it
 * opens, unless it is there already: the control focused under it would otherwise still take Enter or Space.
 * The dialog needs a tab index of -1.
 */
export function useFocusInside(container: RefObject<HTMLElement | null>): void {
  useEffect(() => {
    const dialog = container.current?.querySelector<HTMLElement>("[role=dialog]");
    if (dialog && !dialog.contains(document.activeElement)) dialog.focus({ preventScroll: true });
  }, [container]);
}

/**
 * The dimmed layer under a dialog; a press on the layer itself (not inside the dialog) closes. While it is
 * there the dialog is the page's topmost layer: `onKey` sees every key first, and no screen behind it takes
 * any.
 */
export function Scrim({ onClose, onKey, children }: { onClose: () => void; onKey?: Layer["onKey"]; children: ReactNode }) {
  const scrim = useRef<HTMLDivElement>(null);
  useModal(true, { onKey });
  useFocusInside(scrim);
  return (
    <div
      ref={scrim}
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
  return (
    <Scrim onClose={onClose} onKey={takeKeys((event) => closeKeys.includes(event.key), onClose)}>
      <div className={`modal ${className}`} role="dialog" aria-modal="true" aria-label={title} tabIndex={-1}>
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
