import { useSyncExternalStore } from "react";

import { prefsStore, type Preferences, type PrefsStore } from "./prefs";

/** The current preferences; the component draws again after every change. */
export function usePrefs(store: PrefsStore = prefsStore): Preferences {
  return useSyncExternalStore(store.subscribe, store.get, store.get);
}
