// The modal in which the user picks the gallery the keepers go to.
import { useEffect, useRef, useState } from "react";

import { useAccount, useSignInStalled, signInWaitTip } from "./hooks";
import { PICKER_SEARCH_ABOVE, filterGalleries, moveActive, sendTitle } from "./picker";
import { accountStore, type AccountStore } from "./store";
import { errorText } from "../frame/errorText";
import { Icons } from "../frame/icons";
import { useFocusInside } from "../frame/Modal";
import { Spinner } from "../frame/Spinner";
import { useToast } from "../frame/Toaster";
import { useModal } from "../frame/useModal";

export interface SendPickerProps {
  keeperCount: number;
  onPick: (galleryId: string) => void;
  onClose: () => void;
  store?: AccountStore;
}

export function SendPicker({ keeperCount, onPick, onClose, store = accountStore }: SendPickerProps) {
  const account = useAccount(store);
  const stalled = useSignInStalled(store);
  const { toast } = useToast();
  const [query, setQuery] = useState("");
  const [active, setActive] = useState(0);
  const [loading, setLoading] = useState(false);
  const signedIn = account.key !== "";

  // On opening while signed in, and whenever the user becomes signed in while it is open.
  useEffect(() => {
    if (!signedIn) return;
    let live = true;
    setLoading(true);
    void store.refresh().finally(() => live && setLoading(false));
    return () => {
      live = false;
    };
  }, [signedIn, store]);

  const galleries = signedIn ? account.galleries : [];
  const filtered = filterGalleries(galleries, query);

  // Its keys come first while it is the topmost dialog, and not at all while another is open over it.
  const onKey = (event: KeyboardEvent) => {
    if (event.key === "Escape") {
      event.stopPropagation();
      event.stopImmediatePropagation();
      onClose();
    } else if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      setActive(moveActive(active, event.key, filtered.length));
    } else if (event.key === "Enter") {
      const row = filtered[active];
      if (!row) return;
      event.preventDefault();
      onPick(row.id);
    }
  };
  useModal(true, { onKey });
  const scrim = useRef<HTMLDivElement>(null);
  useFocusInside(scrim);

  const signIn = () =>
    store.signIn().catch((error: unknown) =>
      toast({ title: "Sign-in didn’t complete", description: errorText(error), tone: "error" }),
    );
  const openPictrail = (
    <button type="button" className="btn btn-secondary" onClick={() => void store.openWeb("/dashboard").catch(() => {})}>
      <Icons.ExternalLink />
      Open Pictrail
    </button>
  );

  let body;
  if (signedIn && loading && galleries.length === 0) {
    body = (
      <div className="modal-note">
        <Spinner /> Loading your galleries…
      </div>
    );
  } else if (signedIn && galleries.length === 0) {
    body = (
      <div className="modal-note picker-signin">
        <p>No galleries yet. Create one in Pictrail, then send.</p>
        {openPictrail}
      </div>
    );
  } else if (signedIn && filtered.length === 0) {
    body = <div className="modal-note">No gallery matches “{query}”.</div>;
  } else if (signedIn) {
    body = (
      <div className="gallery-list">
        {filtered.map((gallery, index) => (
          <button
            type="button"
            key={gallery.id}
            className={`gallery-row${index === active ? " is-active" : ""}`}
            aria-current={index === active ? "true" : undefined}
            onMouseEnter={() => setActive(index)}
            onClick={() => onPick(gallery.id)}
          >
            <span className="gicon">
              <Icons.Image />
            </span>
            <span className="gname">{gallery.name}</span>
            <Icons.ChevronRight />
          </button>
        ))}
      </div>
    );
  } else {
    body = (
      <div className="modal-note picker-signin">
        <p>Keepers go to a gallery in your Pictrail account.</p>
        {account.signingIn ? (
          <button type="button" className="btn btn-primary" data-tip={signInWaitTip(stalled)} onClick={() => store.cancelSignIn()}>
            <Spinner />
            Cancel sign-in
          </button>
        ) : (
          <button type="button" className="btn btn-primary" onClick={() => void signIn()}>
            <Icons.User />
            Sign in with Pictrail
          </button>
        )}
      </div>
    );
  }

  return (
    <div
      ref={scrim}
      className="modal-scrim"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div className="modal" role="dialog" aria-modal="true" aria-label="Send keepers" tabIndex={-1}>
        <div className="modal-head">
          <h2>{sendTitle(keeperCount)}</h2>
          <p>Only the keepers upload, straight into the gallery you pick.</p>
        </div>
        {signedIn && galleries.length > PICKER_SEARCH_ABOVE ? (
          <input
            className="input picker-search"
            placeholder="Find a gallery…"
            name="gallery-search"
            autoComplete="off"
            spellCheck={false}
            autoFocus
            value={query}
            onChange={(event) => {
              setQuery(event.target.value);
              setActive(0);
            }}
          />
        ) : null}
        <div className="modal-body">{body}</div>
        <div className="modal-foot">
          <button type="button" className="btn btn-ghost" onClick={onClose}>
            Cancel
          </button>
        </div>
      </div>
    </div>
  );
}
