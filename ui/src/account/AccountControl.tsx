// The account button at the end of the toolbar: signed in, a menu with the device's name; signed out, a
// button that signs in (or cancels the sign-in that runs).
import { useEffect, useRef, useState } from "react";

import { useAccount, useSignInStalled, signInWaitTip } from "./hooks";
import { signInWithToasts } from "./signIn";
import { accountStore, type AccountStore } from "./store";
import { Icons, type Icon as IconType } from "../frame/icons";
import { modifierLabel } from "../frame/keys";
import { takeKeys } from "../frame/modals";
import { Spinner } from "../frame/Spinner";
import { useToast } from "../frame/Toaster";
import { useModal } from "../frame/useModal";

/** An item of the account menu: it closes the menu, then acts. */
interface MenuItemProps {
  icon: IconType;
  label: string;
  kbd?: string;
  onPick: () => void;
  close: () => void;
}

function MenuItem({ icon: Icon, label, kbd, onPick, close }: MenuItemProps) {
  return (
    <button
      type="button"
      role="menuitem"
      className="menu-item"
      onClick={() => {
        close();
        onPick();
      }}
    >
      <Icon />
      <span>{label}</span>
      {kbd ? <span className="kbd">{kbd}</span> : null}
    </button>
  );
}

export interface AccountControlProps {
  onSettings: () => void;
  store?: AccountStore;
}

export function AccountControl({ onSettings, store = accountStore }: AccountControlProps) {
  const account = useAccount(store);
  const stalled = useSignInStalled(store);
  const { toast } = useToast();
  const [open, setOpen] = useState(false);
  const anchor = useRef<HTMLDivElement>(null);
  // While open the menu is the topmost layer: Escape closes it and reaches nothing else. A dialog opened
  // over it (Settings by its shortcut) closes it.
  useModal(open, {
    onKey: takeKeys((event) => event.key === "Escape", () => setOpen(false)),
    onCovered: () => setOpen(false),
  });

  useEffect(() => {
    if (!open) return;
    const press = (event: MouseEvent) => {
      if (!anchor.current?.contains(event.target as Node)) setOpen(false);
    };
    window.addEventListener("mousedown", press, true);
    return () => window.removeEventListener("mousedown", press, true);
  }, [open]);

  if (!account.key) {
    if (account.signingIn) {
      return (
        <button type="button" className="btn btn-ghost" data-tip={signInWaitTip(stalled)} onClick={() => store.cancelSignIn()}>
          <Spinner />
          <span className="label-opt">Cancel sign-in</span>
        </button>
      );
    }
    const signIn = () => void signInWithToasts(store, toast, { announce: true });
    return (
      <button
        type="button"
        className="btn btn-ghost"
        data-tip="Connects this computer to your Pictrail account in your browser"
        onClick={signIn}
      >
        <Icons.User />
        <span className="label-opt">Sign in</span>
      </button>
    );
  }

  const close = () => setOpen(false);
  return (
    <div className="menu-anchor" ref={anchor}>
      <button
        type="button"
        className={`btn btn-icon btn-ghost${open ? " is-open" : ""}`}
        aria-label="Account"
        aria-haspopup="menu"
        aria-expanded={open}
        data-tip={account.deviceName || "Account"}
        onClick={() => setOpen((was) => !was)}
      >
        <Icons.User />
      </button>
      {open ? (
        <div className="menu account-menu" role="menu" aria-label="Account">
          <div className="account-head">
            <span className="avatar">
              <Icons.User />
            </span>
            <span className="account-who">
              <span className="account-name" data-tip={account.deviceName || "This computer"}>
                {account.deviceName || "This computer"}
              </span>
              <span className="account-sub">Signed in to Pictrail</span>
            </span>
          </div>
          {account.keyRunOnly ? (
            <div className="account-note" role="note">
              <Icons.Info />
              <span>
                This computer has no keyring to keep your sign-in, so you’ll need to sign in again after Pictrail
                closes.
              </span>
              <button type="button" className="btn btn-sm btn-ghost" onClick={() => store.acknowledgeRunOnlyKey()}>
                Got it
              </button>
            </div>
          ) : null}
          <MenuItem
            icon={Icons.ExternalLink}
            label="Open Pictrail"
            onPick={() => void store.openWeb("/dashboard").catch(() => {})}
            close={close}
          />
          <MenuItem icon={Icons.Settings} label="Settings…" kbd={`${modifierLabel()},`} onPick={onSettings} close={close} />
          <div className="menu-sep" role="separator" />
          <MenuItem icon={Icons.LogOut} label="Sign out" onPick={() => void store.signOut()} close={close} />
        </div>
      ) : null}
    </div>
  );
}
