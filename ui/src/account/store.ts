// The link between this computer and the user's Pictrail account: the device key, the device's name, the
// gallery it sends to and the account's galleries. One store for the page; screens read it through
// useAccount and change it only through its operations, which pass the service origin and the key with
// each native command.
//
// The device key is kept between runs by the native side in the desktop's secret service, never in local
// storage. A key found in local storage from an older version is moved there and removed. When no secret
// service can keep it, the native side keeps it for this run only and says so (`keyRunOnly`).
import { createListeners } from "../frame/listeners";
import { invokeCommand, inDesktopShell, type GalleryEntry, type InvokeCommand } from "../shell/commands";
import { SITE_ORIGIN } from "../shell/site";
import { STORAGE_KEYS, pageStorage, readText, removeKey, writeText, type StorageLike } from "../storage/keys";

export interface AccountState {
  /** The device key; empty when signed out. */
  readonly key: string;
  readonly deviceName: string;
  /** Name of the gallery the device sends to. */
  readonly target: string | null;
  readonly galleries: readonly GalleryEntry[];
  readonly signingIn: boolean;
  /** When the running sign-in started, in ms since 1970. */
  readonly signingInSince: number | null;
  /**
   * The key lasts only while the application runs (no secret service could keep it) and the user has not
   * yet acknowledged the note that says so.
   */
  readonly keyRunOnly: boolean;
}

export const SIGNED_OUT: AccountState = Object.freeze({
  key: "",
  deviceName: "",
  target: null,
  galleries: Object.freeze([]) as readonly GalleryEntry[],
  signingIn: false,
  signingInSince: null,
  keyRunOnly: false,
});

export const SIGN_IN_INCOMPLETE = "Sign-in didn’t complete.";

/** The browser preview's account: no credential, nothing leaves the page. */
export const DEMO_KEY = "demo";
export const DEMO_DEVICE_NAME = "This Mac (demo)";
export const DEMO_GALLERIES: readonly GalleryEntry[] = Object.freeze([
  { id: "g1", name: "Harbour wedding" },
  { id: "g2", name: "Studio portraits" },
  { id: "g3", name: "Family archive" },
]);
const DEMO_SIGN_IN_MS = 500;

export interface AccountStore {
  get(): AccountState;
  subscribe(listener: () => void): () => void;
  /** Reads the kept key (moving a legacy one out of local storage), then refreshes. Runs once per store. */
  load(): Promise<void>;
  /** Reads the device status and then the galleries; never fails. */
  refresh(): Promise<void>;
  /** Runs the browser sign-in; fails with the command's error text. */
  signIn(): Promise<void>;
  /** Stops waiting for the running sign-in (the native side waits on until its own deadline). */
  cancelSignIn(): void;
  /** Forgets the key at once, then unlinks on the service; never fails. */
  signOut(): Promise<void>;
  /** The key, signing in first when there is none. */
  ensureKey(): Promise<string>;
  rename(name: string): Promise<void>;
  setGallery(id: string): Promise<void>;
  /** Opens a page of the service's web site in the system browser. */
  openWeb(path?: string): Promise<void>;
  /** The user has read that the key lasts for this run only: the note goes. */
  acknowledgeRunOnlyKey(): void;
}

export interface AccountDeps {
  invoke?: InvokeCommand;
  inShell?: boolean;
  siteOrigin?: string;
  now?: () => number;
  wait?: (ms: number) => Promise<void>;
  storage?: StorageLike | null;
  /** The browser preview's way to open a page. */
  openWindow?: (url: string) => void;
}

export function createAccountStore({
  invoke = invokeCommand,
  inShell = inDesktopShell,
  siteOrigin = SITE_ORIGIN,
  now = Date.now,
  wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
  storage = pageStorage(),
  openWindow = (url) => void window.open(url, "_blank", "noopener"),
}: AccountDeps = {}): AccountStore {
  let state: AccountState = SIGNED_OUT;
  let generation = 0;
  let loading: Promise<void> | null = null;
  const listeners = createListeners();

  const set = (patch: Partial<AccountState>) => {
    state = { ...state, ...patch };
    listeners.notify();
  };

  // A new key (signed in) and whether it outlives this run.
  const keep = async (key: string): Promise<boolean> => {
    try {
      return (await invoke("keep_device_key", { key })).protected;
    } catch {
      return false; // not kept: it lasts as long as the page holds it
    }
  };

  async function loadOnce(): Promise<void> {
    const legacy = readText(STORAGE_KEYS.key, storage);
    if (!inShell) {
      if (legacy) set({ key: legacy });
      return;
    }
    let kept: { key: string | null; protected: boolean } = { key: null, protected: true };
    try {
      kept = await invoke("read_device_key");
    } catch {
      // The store could not be read: sign in again if needed; a legacy key still serves.
    }
    let key = kept.key ?? "";
    let runOnly = key !== "" && !kept.protected;
    if (legacy) {
      if (!key) {
        try {
          runOnly = !(await invoke("keep_device_key", { key: legacy })).protected;
          key = legacy;
          removeKey(STORAGE_KEYS.key, storage);
        } catch {
          key = legacy; // used for this run; the entry stays until it can be moved
        }
      } else {
        removeKey(STORAGE_KEYS.key, storage);
      }
    }
    // A sign-in that finished while the kept key was read wins.
    if (key && !state.key) set({ key, keyRunOnly: runOnly });
    await store.refresh();
  }

  const store: AccountStore = {
    get: () => state,
    subscribe: listeners.subscribe,

    load() {
      loading ??= loadOnce();
      return loading;
    },

    async refresh() {
      if (!inShell) return;
      const key = state.key;
      if (!key) return;
      try {
        const status = await invoke("device_status", { server: siteOrigin, key });
        // A sign-out or another account meanwhile: this answer is about a key the page no longer holds.
        if (state.key !== key) return;
        set({ deviceName: status.label ?? "", target: status.gallery });
      } catch {
        return;
      }
      const current = state.key;
      if (!current) return;
      try {
        const galleries = await invoke("list_galleries", { server: siteOrigin, key: current });
        if (state.key === current) set({ galleries });
      } catch {
        // the old list stays
      }
    },

    async signIn() {
      if (state.signingIn) return;
      const attempt = ++generation;
      set({ signingIn: true, signingInSince: now() });
      try {
        if (!inShell) {
          await wait(DEMO_SIGN_IN_MS);
          if (generation !== attempt) return;
          writeText(STORAGE_KEYS.key, DEMO_KEY, storage);
          set({ key: DEMO_KEY, deviceName: DEMO_DEVICE_NAME, target: null, galleries: DEMO_GALLERIES });
          return;
        }
        let key: string;
        try {
          key = await invoke("sign_in", { server: siteOrigin });
        } catch (error) {
          if (generation === attempt) throw error;
          return; // a cancelled or superseded attempt fails silently
        }
        // Also when cancelled meanwhile: the user finished in the browser, so this computer is linked.
        const isProtected = await keep(key);
        set({ key, keyRunOnly: !isProtected });
        await store.refresh();
      } finally {
        if (generation === attempt) set({ signingIn: false, signingInSince: null });
      }
    },

    cancelSignIn() {
      if (!state.signingIn) return;
      generation++;
      set({ signingIn: false, signingInSince: null });
    },

    async signOut() {
      const key = state.key;
      set({ key: "", deviceName: "", target: null, galleries: [], keyRunOnly: false });
      if (!inShell) {
        removeKey(STORAGE_KEYS.key, storage);
        return;
      }
      await invoke("delete_device_key").catch(() => {});
      if (key) await invoke("sign_out", { server: siteOrigin, key }).catch(() => {});
    },

    async ensureKey() {
      if (!state.key) await store.signIn();
      if (!state.key) throw SIGN_IN_INCOMPLETE;
      return state.key;
    },

    async rename(name) {
      const label = name.trim();
      if (!label || label === state.deviceName) return;
      if (inShell) await invoke("rename_device", { server: siteOrigin, key: state.key, label });
      set({ deviceName: label });
    },

    async setGallery(id) {
      if (!id) return;
      if (!inShell) {
        set({ target: state.galleries.find((g) => g.id === id)?.name ?? null });
        return;
      }
      await invoke("set_gallery", { server: siteOrigin, key: state.key, galleryId: id });
      await store.refresh();
    },

    acknowledgeRunOnlyKey() {
      if (state.keyRunOnly) set({ keyRunOnly: false });
    },

    async openWeb(path = "/") {
      const url = siteOrigin + path;
      if (!inShell) {
        openWindow(url);
        return;
      }
      await invoke("open_url", { url });
    },
  };
  return store;
}

/** The page's account store; it reads the kept key as soon as the page's script starts. */
export const accountStore: AccountStore = createAccountStore();
void accountStore.load();
