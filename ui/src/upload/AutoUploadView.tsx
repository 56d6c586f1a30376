// The "Auto-upload" mode: the gallery new photos go to, the folder the camera or card reader writes into,
// the native folder watcher started and stopped from here, and the log of what it sent. Signed out, the
// view is a single call to sign in. The view stays mounted for the page's life (hidden in the other mode),
// so the watcher, the log and the subscription to "upload" survive mode switches.
import { useEffect, useReducer, useRef, useState, type ReactNode } from "react";

import { shortenHome } from "./shortenHome";
import { EMPTY_LOG, uploadLogReducer } from "./uploadLog";
import { guideLine, selectedGalleryId } from "./view";
import { useAccount } from "../account/hooks";
import { signInWithToasts } from "../account/signIn";
import { SignInButton } from "../account/SignInButton";
import { accountStore, type AccountStore } from "../account/store";
import { errorText } from "../frame/errorText";
import { Icons } from "../frame/icons";
import { ModeTabs, type ModeProps } from "../frame/ModeSwitch";
import { prefsStore, type PrefsStore } from "../frame/prefs";
import { Spinner } from "../frame/Spinner";
import { useToast } from "../frame/Toaster";
import { Toolbar } from "../frame/Toolbar";
import { inDesktopShell, invokeCommand, listenEvent, type InvokeCommand } from "../shell/commands";
import { open } from "../shell/dialog";
import { SITE_ORIGIN } from "../shell/site";
import { STORAGE_KEYS, pageStorage, readText, writeText, type StorageLike } from "../storage/keys";
import "./upload.css";

/** What the view calls; tests give their own. */
export interface UploadDeps {
  store: AccountStore;
  prefs: PrefsStore;
  invoke: InvokeCommand;
  listen: typeof listenEvent;
  inShell: boolean;
  /** The folder picker, opened near the folder chosen last ("" for none): the chosen path, or null when cancelled. */
  pickFolder: (last: string) => Promise<string | null>;
  storage: StorageLike | null;
  server: string;
}

const defaultDeps: UploadDeps = {
  store: accountStore,
  prefs: prefsStore,
  invoke: invokeCommand,
  listen: listenEvent,
  inShell: inDesktopShell,
  pickFolder: (last) => open({ directory: true, title: "Choose the folder to watch", defaultPath: last || undefined }),
  storage: pageStorage(),
  server: SITE_ORIGIN,
};

export interface AutoUploadViewProps extends ModeProps {
  /** The account control, at the end of the toolbar. */
  account: ReactNode;
  deps?: Partial<UploadDeps>;
}

export function AutoUploadView({ mode, onMode, account: accountControl, deps: given }: AutoUploadViewProps) {
  // What a caller leaves out (or gives as undefined) is the page's own.
  const [deps] = useState<UploadDeps>(() => ({
    ...defaultDeps,
    ...Object.fromEntries(Object.entries(given ?? {}).filter(([, value]) => value !== undefined)),
  }));
  const { store, prefs, invoke, listen, inShell, pickFolder, storage, server } = deps;
  const account = useAccount(store);
  const { toast } = useToast();

  const [folder, setFolder] = useState(() =>
    prefs.get().rememberFolder ? (readText(STORAGE_KEYS.folder, storage) ?? "") : "",
  );
  const [watching, setWatching] = useState(false);
  const [log, dispatch] = useReducer(uploadLogReducer, EMPTY_LOG);
  const starting = useRef(false);
  const signedIn = account.key !== "";

  // Every upload the watcher reports, for the page's life; also those still running after a stop.
  useEffect(() => {
    if (!inShell) return;
    let live = true;
    let unlisten: (() => void) | null = null;
    listen("upload", (event) => dispatch({ type: "event", event })).then(
      (end) => {
        if (live) unlisten = end;
        else end();
      },
      () => {}, // without the subscription the log stays empty; uploads still happen
    );
    return () => {
      live = false;
      unlisten?.();
    };
  }, [inShell, listen]);

  useEffect(() => {
    if (signedIn) void store.refresh();
  }, [signedIn, store]);

  // Signed out from anywhere while watching: the watcher has no key to send with any more.
  useEffect(() => {
    if (signedIn || !watching) return;
    setWatching(false);
    invoke("stop_uploader").catch(() => {});
  }, [signedIn, watching, invoke]);

  const chooseFolder = () => {
    pickFolder(folder).then(
      (path) => {
        if (!path) return;
        setFolder(path);
        if (prefs.get().rememberFolder) writeText(STORAGE_KEYS.folder, path, storage);
      },
      () => {}, // a picker that fails is as good as a cancelled one
    );
  };

  const changeGallery = (id: string) => {
    store.setGallery(id).catch((error: unknown) =>
      toast({ title: "Couldn’t change the gallery", description: errorText(error), tone: "error" }),
    );
  };

  const startOrStop = async () => {
    if (watching) {
      setWatching(false);
      invoke("stop_uploader").catch(() => {});
      return;
    }
    if (!signedIn || !folder || starting.current) return;
    starting.current = true;
    try {
      await invoke("start_uploader", { config: { server, key: account.key, folder } });
      setWatching(true);
      dispatch({ type: "started" });
      void store.refresh();
    } catch (error) {
      toast({ title: "Couldn’t start watching", description: errorText(error), tone: "error" });
    } finally {
      starting.current = false;
    }
  };

  const galleryId = selectedGalleryId(account.galleries, account.target);
  const guide = guideLine({ signedIn, target: account.target, folder, watching, logRows: log.rows.length });

  const end = (
    <>
      {signedIn ? (
        <span className={`status-pill${watching ? " is-live" : ""}`}>
          <span className="live-dot" />
          {watching ? "Watching" : "Paused"}
        </span>
      ) : null}
      <ModeTabs mode={mode} onMode={onMode} />
      <span className="tb-sep" />
      {accountControl}
    </>
  );

  return (
    <div className="upload-mode">
      <Toolbar end={end} />
      <div className="u-body">
        <div className={`u-page${signedIn ? "" : " is-hero"}`}>
          <header className="u-header">
            <span className="u-glyph">
              <Icons.FolderSync />
            </span>
            <h1>Auto-upload</h1>
            <p>Watches a folder and sends every new photo to your gallery as you shoot.</p>
          </header>

          {signedIn ? (
            <>
              <div className="u-group">
                <div className="u-row">
                  <div className="u-row-text">
                    <div className="u-row-label">Send to</div>
                    <div className="u-row-help">New photos land in this gallery.</div>
                  </div>
                  <div className={`select-wrap${galleryId ? "" : " is-placeholder"}`}>
                    <select
                      aria-label="Send photos to"
                      value={galleryId}
                      onChange={(event) => changeGallery(event.target.value)}
                    >
                      {galleryId ? null : (
                        <option value="" disabled>
                          {account.target || "Choose a gallery"}
                        </option>
                      )}
                      {account.galleries.map((gallery) => (
                        <option key={gallery.id} value={gallery.id}>
                          {gallery.name}
                        </option>
                      ))}
                    </select>
                    <Icons.ChevronDown className="select-chevron" />
                  </div>
                </div>
                <div className="u-row">
                  <div className="u-row-text">
                    <div className="u-row-label">Watch folder</div>
                    {folder ? (
                      <div className="u-row-help path num" data-tip={folder}>
                        {shortenHome(folder)}
                      </div>
                    ) : (
                      <div className="u-row-help path is-empty">The folder your camera or card reader saves into.</div>
                    )}
                  </div>
                  <button type="button" className="btn btn-secondary" disabled={watching} onClick={chooseFolder}>
                    <Icons.Folder />
                    {folder ? "Change" : "Choose"}
                  </button>
                </div>
              </div>

              <div className="u-actions">
                {watching ? (
                  <button type="button" className="btn btn-lg btn-secondary" onClick={() => void startOrStop()}>
                    <Icons.Stop />
                    Stop watching
                  </button>
                ) : (
                  <button
                    type="button"
                    className="btn btn-lg btn-primary"
                    disabled={!folder}
                    onClick={() => void startOrStop()}
                  >
                    <Icons.Play />
                    Start watching
                  </button>
                )}
                {guide ? <p className="guide">{guide}</p> : null}
              </div>

              {watching || log.rows.length > 0 ? (
                <section className="u-group activity" aria-label="Uploads">
                  <div className="activity-head">
                    <span className="u-row-label">Uploads</span>
                    <span className="activity-counts num" aria-live="polite">
                      {log.failed > 0 ? <span className="failed">{log.failed} failed</span> : null}
                      <span>{log.sent} sent</span>
                    </span>
                  </div>
                  {log.rows.length === 0 ? (
                    <div className="activity-empty">Waiting for photos…</div>
                  ) : (
                    <ul className="log">
                      {log.rows.map((row) => (
                        <li key={row.id} className={`upload-row ${row.status}`}>
                          {row.status === "start" ? (
                            <Spinner className="row-icon" />
                          ) : row.status === "done" ? (
                            <Icons.Check className="row-icon" />
                          ) : (
                            <Icons.Alert className="row-icon" />
                          )}
                          <span className="row-name num">{row.text}</span>
                        </li>
                      ))}
                    </ul>
                  )}
                </section>
              ) : null}
            </>
          ) : (
            <div className="u-hero-cta">
              <SignInButton
                className="btn btn-lg btn-primary"
                store={store}
                onSignIn={() => void signInWithToasts(store, toast, { announce: false })}
              />
              <p className="u-hint">It sends to your Pictrail galleries, so it needs your account.</p>
            </div>
          )}
        </div>
      </div>
    </div>
  );
}
