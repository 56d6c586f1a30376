// The notices of what the application ships from others: the typeface, the icons and the libraries, as the
// build collected them into /notices.txt, and the sample photos' own notice beside them. Escape or a click
// on the scrim closes the sheet.
import { useEffect, useState } from "react";

import { Sheet } from "../frame/Modal";

export const NOTICE_FILES = ["/notices.txt", "/samples/NOTICE.txt"] as const;
const CLOSE_KEYS = ["Escape"];

export function NoticesSheet({ onClose, load = defaultLoad }: { onClose: () => void; load?: () => Promise<string> }) {
  const [text, setText] = useState<string | null>(null);
  const [failed, setFailed] = useState(false);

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

  return (
    <Sheet
      className="notices"
      title="Notices"
      line="Whose work Pictrail ships, and under which licences."
      closeKeys={CLOSE_KEYS}
      onClose={onClose}
    >
      <div className="notices-body" data-selectable="">
        {text !== null ? <pre>{text}</pre> : failed ? <p className="muted">The notices could not be read.</p> : null}
      </div>
    </Sheet>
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
