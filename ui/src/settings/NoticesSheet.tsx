// The notices of what the application ships from others: the typeface, the icons and the libraries, as the
// build collected them into /notices.txt, and the sample photos' own notice beside them. Escape or a click
// on the scrim closes the sheet.
import { useEffect, useRef, useState } from "react";

import { Icons } from "../frame/icons";

export const NOTICE_FILES = ["/notices.txt", "/samples/NOTICE.txt"] as const;

export function NoticesSheet({ onClose, load = defaultLoad }: { onClose: () => void; load?: () => Promise<string> }) {
  const [text, setText] = useState<string | null>(null);
  const [failed, setFailed] = useState(false);
  const close = useRef(onClose);
  close.current = onClose;

  useEffect(() => {
    let live = true;
    load().then(
      (notices) => live && setText(notices),
      () => live && setFailed(true),
    );
    return () => {
      live = false;
    };
  }, [load]);

  useEffect(() => {
    const key = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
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
      <div className="modal notices" role="dialog" aria-modal="true" aria-label="Notices">
        <div className="modal-head hotkeys-head">
          <div>
            <h2>Notices</h2>
            <p>Whose work Pictrail ships, and under which licences.</p>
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
        <div className="notices-body" data-selectable="">
          {text !== null ? <pre>{text}</pre> : failed ? <p className="muted">The notices could not be read.</p> : null}
        </div>
      </div>
    </div>
  );
}

/** Every notice file that can be read, one after the other; fails only when none can. */
async function defaultLoad(): Promise<string> {
  const texts = await Promise.all(
    NOTICE_FILES.map((path) =>
      fetch(path).then(
        (response) => (response.ok ? response.text() : null),
        () => null,
      ),
    ),
  );
  const found = texts.filter((text): text is string => text !== null);
  if (found.length === 0) throw new Error("no notices");
  return found.join("\n\n");
}
