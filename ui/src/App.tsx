// The interface's root: the two modes (once the welcome tour has been finished), the tour, the Settings
// dialog and the settings shortcut, inside the toast service, with the one tooltip layer.
import { useEffect, useState } from "react";

import type { AccountStore } from "./account/store";
import type { Mode } from "./frame/ModeSwitch";
import { ToastProvider } from "./frame/Toaster";
import { TooltipLayer } from "./frame/TooltipLayer";
import { MainView, type MainViewDeps } from "./MainView";
import { SettingsDialog, type SettingsDeps } from "./settings/SettingsDialog";
import type { PhotoSource } from "./sources/types";
import { STORAGE_KEYS, pageStorage, readText, writeText, type StorageLike } from "./storage/keys";
import { WelcomeTour } from "./tour/WelcomeTour";

/** What the interface uses; tests give their own. */
export interface AppDeps extends MainViewDeps {
  storage?: StorageLike | null;
  settings?: SettingsDeps;
  store?: AccountStore;
}

/** True for Ctrl+"," or Meta+",", the settings shortcut. */
export function isSettingsShortcut(event: Pick<KeyboardEvent, "key" | "ctrlKey" | "metaKey">): boolean {
  return event.key === "," && (event.ctrlKey || event.metaKey);
}

/**
 * Toggles Settings on its shortcut, while `enabled`: everywhere the page listens for keys, also while a text
 * field has the focus.
 */
export function useSettingsShortcut(enabled: boolean, setOpen: (toggle: (open: boolean) => boolean) => void): void {
  useEffect(() => {
    if (!enabled) return;
    const key = (event: KeyboardEvent) => {
      if (!isSettingsShortcut(event)) return;
      event.preventDefault();
      setOpen((open) => !open);
    };
    window.addEventListener("keydown", key);
    return () => window.removeEventListener("keydown", key);
  }, [enabled, setOpen]);
}

export function App({ source, deps = {} }: { source: PhotoSource; deps?: AppDeps }) {
  const [storage] = useState(() => (deps.storage === undefined ? pageStorage() : deps.storage));
  const [mode, setMode] = useState<Mode>("cull");
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [onboarded, setOnboarded] = useState(() => readText(STORAGE_KEYS.onboarded, storage) === "1");
  const [replaying, setReplaying] = useState(false);
  const tourShown = !onboarded || replaying;

  // Everywhere but on the tour.
  useSettingsShortcut(!tourShown, setSettingsOpen);

  const finishTour = () => {
    writeText(STORAGE_KEYS.onboarded, "1", storage);
    setOnboarded(true);
    setReplaying(false);
  };

  return (
    <ToastProvider>
      {onboarded ? (
        <MainView
          mode={mode}
          onMode={setMode}
          source={source}
          onSettings={() => setSettingsOpen(true)}
          suspended={replaying}
          deps={deps}
        />
      ) : null}
      {tourShown ? <WelcomeTour onDone={finishTour} store={deps.store} /> : null}
      {settingsOpen ? (
        <SettingsDialog
          onClose={() => setSettingsOpen(false)}
          onReplayTour={() => {
            setSettingsOpen(false);
            setReplaying(true);
          }}
          deps={{ store: deps.store, ...deps.settings }}
        />
      ) : null}
      <TooltipLayer />
    </ToastProvider>
  );
}
