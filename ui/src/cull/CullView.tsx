// The "Cull" mode of the window: the no-folder and loading screens, or the culling layout of library pane,
// toolbar, viewer (or burst comparison), status bar and filmstrip. What it does lives in the view model;
// this component renders its state and hands it the user's actions.
import { useEffect, useLayoutEffect, useMemo, useState, useSyncExternalStore, type ReactNode } from "react";

import { CompareView } from "./CompareView";
import { CullToolbar } from "./CullToolbar";
import { createCullViewModel, type CullViewDeps } from "./cullViewModel";
import { EmptyScreen } from "./EmptyScreen";
import { Filmstrip } from "./Filmstrip";
import { emptyViewer, passPercent } from "./labels";
import { LibraryPane } from "./LibraryPane";
import { LoadScreen } from "./LoadScreen";
import { recentFolderStore, recentSummaries } from "./recentFolders";
import { sessionStore } from "./savedSessions";
import { ShortcutSheet } from "./ShortcutSheet";
import { StatusBar } from "./StatusBar";
import { Viewer } from "./Viewer";
import { SendPicker } from "../account/SendPicker";
import { ModeSwitchButton, ModeTabs, type ModeProps } from "../frame/ModeSwitch";
import { useToast } from "../frame/Toaster";
import { Toolbar } from "../frame/Toolbar";
import { usePrefs } from "../frame/usePrefs";
import type { PhotoSource } from "../sources/types";
import "./screens.css";

export interface CullViewProps extends ModeProps {
  source: PhotoSource;
  /** The account control, at the end of the toolbar. */
  account: ReactNode;
  /** True while the welcome tour is replayed over the view: it takes no keys and no drops. */
  suspended?: boolean;
  /** Replaces the view model's collaborators (tests). */
  deps?: Omit<CullViewDeps, "source">;
}

/** Performance marks of the page: the cull view's timeline, read by the benchmarks. */
export const MARKS = {
  openStart: "pictrail:open-start",
  firstFrame: "pictrail:first-frame",
  keyToPaint: "pictrail:key-to-paint",
} as const;

const afterPaint = (fn: () => void) => (typeof requestAnimationFrame === "function" ? requestAnimationFrame(() => fn()) : 0);

export function CullView({ source, mode, onMode, account, suspended = false, deps }: CullViewProps) {
  const { toast } = useToast();
  const [model] = useState(() => createCullViewModel({ source, toast, ...deps }));
  const state = useSyncExternalStore(model.subscribe, model.getSnapshot, model.getSnapshot);
  const view = model.derive(state);
  const prefs = usePrefs(deps?.prefs);
  const recentStore = deps?.recent ?? recentFolderStore;
  const recent = useSyncExternalStore(recentStore.subscribe, recentStore.getSnapshot, recentStore.getSnapshot);
  const active = mode === "cull" && !suspended;
  const { session } = state;
  const listEmpty = session.photos.length === 0;

  useEffect(() => model.setToast(toast), [model, toast]);
  useEffect(() => model.setActive(active), [model, active]);
  useEffect(() => model.start(), [model]);
  useEffect(() => () => model.dispose(), [model]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const { handled, preventDefault } = model.key(event);
      if (preventDefault) event.preventDefault();
      if (handled) {
        const start = event.timeStamp;
        afterPaint(() => performance.measure?.(MARKS.keyToPaint, { start, end: performance.now(), detail: event.key }));
      }
    };
    const onPageHide = () => model.pagehide();
    window.addEventListener("keydown", onKey);
    window.addEventListener("pagehide", onPageHide);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("pagehide", onPageHide);
    };
  }, [model]);

  // The filmstrip's size is the root's data-strip: "s" and "l" set it, "m" removes it.
  useEffect(() => {
    const root = document.documentElement;
    if (prefs.stripSize === "s" || prefs.stripSize === "l") root.setAttribute("data-strip", prefs.stripSize);
    else root.removeAttribute("data-strip");
  }, [prefs.stripSize]);

  // The first frame of an opened folder: the layout, its display preview and its first thumbnails painted.
  const layoutShown = state.loadingName === null && !listEmpty;
  useLayoutEffect(() => {
    if (!layoutShown || !state.folder) return;
    afterPaint(() => {
      const thumbs = [...document.querySelectorAll<HTMLImageElement>(".strip img")].slice(0, 24);
      const shown = thumbs.filter((img) => img.complete && img.naturalWidth > 0).length;
      performance.mark?.(MARKS.firstFrame, { detail: { path: state.folder?.path, thumbnails: shown } });
    });
  }, [layoutShown, state.folder]);

  // Read again whenever the list empties or a save lands, so the counts of the open folder are current.
  const sessions = deps?.sessions ?? sessionStore;
  const saveState = state.saveState;
  const summaries = useMemo(
    () => (listEmpty ? recentSummaries(recent, (path) => sessions.load(path)) : []),
    [listEmpty, recent, saveState, sessions],
  );

  const sheet = state.sheetOpen ? <ShortcutSheet onClose={model.closeSheet} /> : null;

  if (state.loadingName !== null || listEmpty) {
    return (
      <div className="app is-empty">
        <Toolbar
          end={
            <>
              <ModeTabs mode={mode} onMode={onMode} />
              <span className="tb-sep" />
              {account}
            </>
          }
        />
        {state.loadingName !== null ? (
          <LoadScreen name={state.loadingName} />
        ) : (
          <>
            <EmptyScreen
              busy={state.busy}
              dragging={state.dragging}
              canDrop={source.onDrop !== undefined}
              recent={summaries}
              onImport={() => void model.openByDialog()}
              onOpenRecent={(path) => void model.openByPath(path)}
              onForget={model.forget}
            />
            {sheet}
          </>
        )}
      </div>
    );
  }

  const empty = view.visible.length === 0 ? emptyViewer(session.filter, session.cull.status) : null;
  const running = session.cull.status === "running";
  const pct = passPercent(session.cull);

  return (
    <div className="cull-layout">
      <LibraryPane
        open={state.paneOpen}
        bins={recent}
        activePath={state.folder?.path ?? null}
        saveState={state.saveState}
        busy={state.busy}
        counts={view.counts}
        photos={session.photos}
        verdicts={session.verdicts}
        cursor={session.cursor}
        onToggle={model.togglePane}
        onOpenBin={(entry) => {
          if (entry.path !== state.folder?.path) void model.openByPath(entry.path);
        }}
        onRemoveBin={model.forget}
        onAddFolder={() => void model.openByDialog()}
        onHelp={model.openSheet}
        onPick={(index) => model.dispatch({ type: "goto", index })}
        prefs={deps?.prefs}
      />
      <div className={"app" + (state.dragging ? " is-dragging" : "") + (state.paneOpen ? " has-pane" : "")}>
        <CullToolbar
          paneOpen={state.paneOpen}
          counts={view.counts}
          filter={session.filter}
          cullStatus={session.cull.status}
          cullProgress={session.cull}
          sending={state.sending}
          trailing={
            <>
              <span className="tb-sep" />
              <ModeSwitchButton mode={mode} onMode={onMode} />
              {account}
            </>
          }
          onTogglePane={model.togglePane}
          onFilter={(filter) => model.dispatch({ type: "setFilter", filter })}
          onSuggest={() => void model.suggest()}
          onSend={model.openPicker}
        />
        {running && (
          <div
            className="cull-progress"
            role="progressbar"
            aria-valuemin={0}
            aria-valuemax={100}
            aria-valuenow={pct}
            aria-label="Analysing"
          >
            <div className="fill" style={{ transform: `scaleX(${pct / 100})` }} />
          </div>
        )}
        {view.comparing ? (
          <CompareView
            frames={view.compareFrames}
            cursor={session.cursor}
            verdicts={session.verdicts}
            onPick={(index) => model.dispatch({ type: "goto", index })}
            onOpen={model.openFrame}
            onResolve={model.keepSharpest}
            onExit={model.exitCompare}
          />
        ) : (
          <Viewer
            photo={view.photo}
            verdict={view.verdict}
            zoom={session.zoom}
            zoomFactor={prefs.peekZoom}
            emptyMessage={empty?.message}
            emptyAction={empty ? { label: empty.action.label, onClick: () => model.emptyAction(empty.action.does) } : null}
            groupFrames={view.burst.frames}
            groupCount={view.burst.count}
            showVerdictButtons={prefs.verdictButtons}
            onToggleZoom={() => model.dispatch({ type: "toggleZoom" })}
            onJump={(index) => model.dispatch({ type: "goto", index })}
            onVerdict={model.viewerVerdict}
            onDismissVerdictButtons={model.dismissVerdictButtons}
            onCompare={model.toggleCompare}
          />
        )}
        <StatusBar
          photo={view.photo}
          position={view.position}
          visibleTotal={view.visible.length}
          counts={view.counts}
          zoom={session.zoom}
          canUndo={session.history.length > 0}
          onUndo={() => model.dispatch({ type: "undo" })}
          onToggleZoom={() => model.dispatch({ type: "toggleZoom" })}
          onRemoveRejected={model.removeRejected}
        />
        <Filmstrip
          photos={session.photos}
          visible={view.visible}
          cursor={session.cursor}
          verdicts={session.verdicts}
          onPick={(index) => model.dispatch({ type: "goto", index })}
        />
        {state.pickerOpen && (
          <SendPicker keeperCount={view.keeperIds.length} onPick={(id) => void model.pickGallery(id)} onClose={model.closePicker} />
        )}
        {sheet}
        {state.dragging && (
          <div className="drop-overlay" aria-hidden="true">
            <div className="drop-card">Drop to open this folder</div>
          </div>
        )}
      </div>
    </div>
  );
}
