// The Settings dialog: General, Account and About tabs beside a navigation. Escape closes it before any
// other key handler of the page sees the key, except while a sheet is open above it (the sheet is then the
// topmost layer and closes itself) or while the device-name field handles the key (it cancels the renaming
// only). Opened over the send picker or a menu, it takes every key from them.
import { useState } from "react";

import { AboutTab } from "./AboutTab";
import { AccountTab, OWN_ESCAPE_ATTRIBUTE } from "./AccountTab";
import { GeneralTab } from "./GeneralTab";
import { NoticesSheet } from "./NoticesSheet";
import { type checkForUpdatesNow } from "./updates";
import { APP_VERSION } from "./version";
import type { AccountStore } from "../account/store";
import { ShortcutSheet } from "../cull/ShortcutSheet";
import { Icons } from "../frame/icons";
import { CloseButton, Scrim } from "../frame/Modal";
import { takeKeys } from "../frame/modals";
import type { PrefsStore } from "../frame/prefs";
import "./settings.css";

type TabKey = "general" | "account" | "about";

const TABS: readonly { key: TabKey; label: string; Icon: (typeof Icons)[keyof typeof Icons] }[] = [
  { key: "general", label: "General", Icon: Icons.Settings },
  { key: "account", label: "Account", Icon: Icons.User },
  { key: "about", label: "About", Icon: Icons.Info },
];

/** What the tabs use; tests give their own. */
export interface SettingsDeps {
  store?: AccountStore;
  prefs?: PrefsStore;
  inShell?: boolean;
  checkNow?: typeof checkForUpdatesNow;
  loadNotices?: () => Promise<string>;
}

export interface SettingsDialogProps {
  onClose: () => void;
  onReplayTour?: () => void;
  deps?: SettingsDeps;
}

export function SettingsDialog({ onClose, onReplayTour, deps = {} }: SettingsDialogProps) {
  const [tab, setTab] = useState<TabKey>("general");
  const [sheet, setSheet] = useState<"shortcuts" | "notices" | null>(null);
  // Escape is the device-name field's while it has the focus.
  const onKey = takeKeys(
    (event) =>
      event.key === "Escape" && !(event.target instanceof Element && event.target.closest(`[${OWN_ESCAPE_ATTRIBUTE}]`)),
    onClose,
  );

  const shown = TABS.find((t) => t.key === tab) ?? TABS[0]!;
  return (
    <>
      <Scrim onClose={onClose} onKey={onKey}>
        <div className="modal settings" role="dialog" aria-modal="true" aria-label="Settings" tabIndex={-1}>
          <nav className="settings-nav" aria-label="Settings sections">
            {TABS.map(({ key, label, Icon }) => (
              <button
                type="button"
                key={key}
                className={`settings-tab${key === tab ? " is-active" : ""}`}
                aria-current={key === tab ? "page" : undefined}
                onClick={() => setTab(key)}
              >
                <Icon />
                {label}
              </button>
            ))}
            <div className="settings-nav-foot num" aria-hidden="true">
              Pictrail {APP_VERSION}
            </div>
          </nav>
          <div className="settings-body">
            <div className="settings-head">
              <h2>{shown.label}</h2>
              <CloseButton onClose={onClose} />
            </div>
            <div className="settings-content">
              {tab === "general" ? (
                <GeneralTab onShortcuts={() => setSheet("shortcuts")} prefs={deps.prefs} />
              ) : tab === "account" ? (
                <AccountTab store={deps.store} inShell={deps.inShell} />
              ) : (
                <AboutTab
                  onReplay={onReplayTour}
                  onNotices={() => setSheet("notices")}
                  store={deps.store}
                  checkNow={deps.checkNow}
                />
              )}
            </div>
          </div>
        </div>
      </Scrim>
      {sheet === "shortcuts" ? <ShortcutSheet onClose={() => setSheet(null)} /> : null}
      {sheet === "notices" ? <NoticesSheet onClose={() => setSheet(null)} load={deps.loadNotices} /> : null}
    </>
  );
}
