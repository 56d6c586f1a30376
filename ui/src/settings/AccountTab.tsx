// This computer's link to the Pictrail account: sign in or out, the device's name and gallery.
import { useState } from "react";

import { SettingsRow, SettingsSection } from "./parts";
import { useAccount } from "../account/hooks";
import { signInWithToasts } from "../account/signIn";
import { SignInButton } from "../account/SignInButton";
import { accountStore, type AccountStore } from "../account/store";
import { errorText } from "../frame/errorText";
import { Icons } from "../frame/icons";
import { useToast } from "../frame/Toaster";
import { inDesktopShell } from "../shell/commands";
import { SITE_ORIGIN } from "../shell/site";

/** Marks a field that handles Escape itself: the dialog leaves that press alone. */
export const OWN_ESCAPE_ATTRIBUTE = "data-own-escape";

/** The service web site's host name, as the help texts name it. */
export function siteHost(origin: string = SITE_ORIGIN): string {
  try {
    return new URL(origin).host;
  } catch {
    return origin;
  }
}

export interface AccountTabProps {
  store?: AccountStore;
  inShell?: boolean;
}

export function AccountTab({ store = accountStore, inShell = inDesktopShell }: AccountTabProps) {
  const account = useAccount(store);
  const { toast } = useToast();
  const [draft, setDraft] = useState<string | null>(null);

  if (!account.key) {
    return (
      <SettingsSection>
        <SettingsRow
          label="Pictrail account"
          help="Connects this computer to your account in your browser. Nothing to copy or paste."
        >
          <SignInButton
            className="btn btn-sm btn-primary"
            store={store}
            onSignIn={() => void signInWithToasts(store, toast, { announce: true })}
          />
        </SettingsRow>
        {inShell ? null : (
          <SettingsRow
            label="Browser preview"
            help="Signing in here creates a local demo account; nothing touches a server."
          />
        )}
      </SettingsSection>
    );
  }

  const save = () => {
    const name = draft ?? "";
    setDraft(null);
    store.rename(name).catch((error: unknown) =>
      toast({ title: "Couldn’t rename this device", description: errorText(error), tone: "error" }),
    );
  };

  return (
    <>
      <SettingsSection title="This device">
        <SettingsRow label="Name" help="How this computer shows up in your account.">
          {draft === null ? (
            <>
              <span className="s-value">{account.deviceName || "This computer"}</span>
              <button
                type="button"
                className="btn btn-sm btn-icon btn-ghost is-muted"
                aria-label="Rename device"
                data-tip="Rename"
                onClick={() => setDraft(account.deviceName)}
              >
                <Icons.Pencil />
              </button>
            </>
          ) : (
            <>
              <input
                className="input s-input"
                autoFocus
                maxLength={120}
                name="device-name"
                autoComplete="off"
                spellCheck={false}
                aria-label="Device name"
                {...{ [OWN_ESCAPE_ATTRIBUTE]: "" }}
                value={draft}
                onChange={(event) => setDraft(event.target.value)}
                onKeyDown={(event) => {
                  if (event.key === "Enter") {
                    event.preventDefault();
                    save();
                  } else if (event.key === "Escape") {
                    event.preventDefault();
                    event.stopPropagation();
                    setDraft(null);
                  }
                }}
              />
              <button
                type="button"
                className="btn btn-sm btn-icon btn-ghost"
                aria-label="Save name"
                data-tip="Save"
                onClick={save}
              >
                <Icons.Check />
              </button>
            </>
          )}
        </SettingsRow>
        <SettingsRow label="Sends to" help="The gallery this device is pointed at.">
          <span className="s-value muted">{account.target || "No gallery yet"}</span>
        </SettingsRow>
      </SettingsSection>

      <SettingsSection title="Pictrail">
        <SettingsRow
          label="Your account on the web"
          help={`Galleries, devices and billing live at ${siteHost()}.`}
        >
          <button
            type="button"
            className="btn btn-sm btn-secondary"
            onClick={() => void store.openWeb("/dashboard").catch(() => {})}
          >
            <Icons.ExternalLink />
            Open Pictrail
          </button>
        </SettingsRow>
        <SettingsRow label="Sign out" help="Disconnects this computer. Photos on disk are untouched.">
          <button type="button" className="btn btn-sm btn-danger" onClick={() => void store.signOut()}>
            <Icons.LogOut />
            Sign out
          </button>
        </SettingsRow>
      </SettingsSection>
    </>
  );
}
