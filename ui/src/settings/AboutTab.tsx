// The version, updates, the tour, the web site, and what the application holds and whose work it uses.
import { useState } from "react";

import { siteHost } from "./AccountTab";
import { SettingsRow, SettingsSection } from "./parts";
import { checkForUpdatesNow } from "./updates";
import { APP_VERSION } from "./version";
import { accountStore, type AccountStore } from "../account/store";
import { Icons } from "../frame/icons";
import { modifierLabel } from "../frame/keys";
import { Spinner } from "../frame/Spinner";
import { useToast } from "../frame/Toaster";

export interface AboutTabProps {
  onReplay?: () => void;
  /** Opens the notices of the fonts, icons, libraries and sample photos the application ships. */
  onNotices?: () => void;
  store?: AccountStore;
  checkNow?: typeof checkForUpdatesNow;
}

export function AboutTab({ onReplay, onNotices, store = accountStore, checkNow = checkForUpdatesNow }: AboutTabProps) {
  const toasts = useToast();
  const [checking, setChecking] = useState(false);

  const check = () => {
    setChecking(true);
    checkNow(toasts)
      .catch(() => {})
      .finally(() => setChecking(false));
  };

  return (
    <>
      <div className="about-hero">
        <img src="/logo.png" alt="" draggable={false} />
        <div>
          <div className="about-name">Pictrail for desktop</div>
          <div className="muted num">Version {APP_VERSION}</div>
        </div>
      </div>

      <SettingsSection>
        <SettingsRow label="Updates" help="Release builds check once per launch and install in the background.">
          <button type="button" className="btn btn-sm btn-secondary" disabled={checking} onClick={check}>
            {checking ? <Spinner /> : <Icons.Zap />}
            Check now
          </button>
        </SettingsRow>
        <SettingsRow
          label="Welcome tour"
          help="The short intro from first launch. Your session stays open underneath."
        >
          {onReplay ? (
            <button type="button" className="btn btn-sm btn-secondary" onClick={onReplay}>
              <Icons.Play />
              Show again
            </button>
          ) : undefined}
        </SettingsRow>
        <SettingsRow label="Website" help={siteHost()}>
          <button type="button" className="btn btn-sm btn-secondary" onClick={() => void store.openWeb("/").catch(() => {})}>
            <Icons.ExternalLink />
            Open
          </button>
        </SettingsRow>
      </SettingsSection>

      <SettingsSection title="What’s inside">
        <SettingsRow
          label="Cull & send"
          help="Fast, keyboard-first culling with on-device suggestions. Your photos never leave your machine until you send the keepers."
        />
        <SettingsRow
          label="Auto-upload"
          help="Watches a folder and uploads new photos straight into a gallery as you shoot."
        />
        <SettingsRow
          label="Shortcuts"
          help={
            <>
              <span className="kbd">{modifierLabel()},</span>
              {" opens Settings, "}
              <span className="kbd">?</span>
              {" the shortcut sheet."}
            </>
          }
        />
        <SettingsRow
          label="Sample photos"
          help="The tour’s and the browser preview’s photos are derived from pictures in Debian 12 packages (enlightenment-data, lxqt-themes, palapeli-data, tuxpaint-data, digikam-data), each under its own licence."
        />
        <SettingsRow label="Typeface and icons" help="Manrope (SIL Open Font License 1.1) and Lucide (ISC License).">
          {onNotices ? (
            <button type="button" className="btn btn-sm btn-secondary" onClick={onNotices}>
              Notices
            </button>
          ) : undefined}
        </SettingsRow>
      </SettingsSection>
    </>
  );
}
