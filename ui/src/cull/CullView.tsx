// The "Cull" mode of the window: the no-folder and loading screens, or the culling layout of library pane,
// toolbar, viewer (or burst comparison), status bar and filmstrip. What it does lives in the view model;
// this component renders its state and hands it the user's actions.
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useState, useSyncExternalStore, type ReactNode } from "react";

import { CompareView } from "./CompareView";
import type { Filter } from "./cullSession";
import { CullToolbar } from "./CullToolbar";
import { createCullViewModel, type CullDerived, type CullViewDeps, type CullViewState } from "./cullViewModel";
import { EmptyScreen } from "./EmptyScreen";
import { Filmstrip } from "./Filmstrip";
import { emptyViewer, passPercent } from "./labels";
import { LibraryPane } from "./LibraryPane";
import { LoadScreen } from "./LoadScreen";
import { recentFolderStore, recentSummaries, type RecentFolder } from "./recentFolders";
import { sessionStore } from "./savedSessions";
import { ShortcutSheet } from "./ShortcutSheet";
import { StatusBar } from "./StatusBar";
import { Viewer } from "./Viewer";
import { SendPicker } from "../account/SendPicker";
import { ModeSwitchButton, ModeTabs, type ModeProps } from "../frame/ModeSwitch";
import { afterPaint, afterThisFrame } from "../frame/paint";
import { useToast } from "../frame/Toaster";
import { Toolbar } from "../frame/Toolbar";
import { useFrameLate } from "../frame/useFrameLate";
import { usePrefs } from "../frame/usePrefs";
import { paintedOnCpu } from "../shell/commands";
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

// The parts of the layout drawn again only when their own inputs change: a verdict redraws those it changes,
// and a change of the save mark or of a toast redraws only what shows it.
const PaneMemo = memo(LibraryPane);
const ToolbarMemo = memo(CullToolbar);
const ViewerMemo = memo(Viewer);
const StatusBarMemo = memo(StatusBar);
const FilmstripMemo = memo(Filmstrip);

/** Performance marks of the page: the cull view's timeline, read by the benchmarks. */
export const MARKS = {
  openStart: "pictrail:open-start",
  firstFrame: "pictrail:first-frame",
  keyToPaint: "pictrail:key-to-paint",
  /** The cursor landed on another photo; detail: its display preview's address. */
  cursor: "pictrail:cursor",
} as const;

const FIRST_FRAME_WAIT_MS = 10_000;

const loaded = (img: HTMLImageElement | null) => !!img && img.complete && img.naturalWidth > 0;

function displayShown(): boolean {
  return loaded(document.querySelector<HTMLImageElement>(".viewer img.main.is-current"));
}

/** The number of thumbnails in the strip's view once every one of them has loaded; 0 before. */
function thumbnailsInView(): number {
  const strip = document.querySelector(".strip");
  if (!strip) return 0;
  const view = strip.getBoundingClientRect();
  const inView = [...strip.querySelectorAll<HTMLImageElement>("img")].filter((img) => {
    const box = img.getBoundingClientRect();
    return box.right > view.left && box.left < view.right && box.width > 0;
  });
  return inView.every(loaded) ? inView.length : 0;
}

const newList = (shown: CullViewState, now: CullViewState) =>
  shown.session.photos !== now.session.photos || shown.folder !== now.folder;

/** The view's state and its derived values as drawn one frame after `state` (where the page is painted on the CPU). */
function useLaterState(state: CullViewState, derive: (state: CullViewState) => CullDerived) {
  const later = useFrameLate(state, newList, paintedOnCpu);
  return { state: later, session: later.session, view: derive(later) };
}

export function CullView({ source, mode, onMode, account, suspended = false, deps }: CullViewProps) {
  const { toast } = useToast();
  const [model] = useState(() => createCullViewModel({ source, toast, ...deps }));
  const state = useSyncExternalStore(model.subscribe, model.getSnapshot, model.getSnapshot);
  const view = model.derive(state);
  // Where the page is painted on the CPU, a step or a verdict reaches the parts around the photo in frames
  // of their own after the photo's (see useFrameLate): the filmstrip and the status bar in the next one,
  // then the library pane, then the toolbar. A new list or folder reaches them all at once. Composited,
  // each part is drawn in its own layer anyway, and every frame costs a composition of the whole window.
  const foot = useLaterState(state, model.derive);
  const pane = useLaterState(foot.state, model.derive);
  const bar = useLaterState(pane.state, model.derive);
  const prefs = usePrefs(deps?.prefs);
  const recentStore = deps?.recent ?? recentFolderStore;
  const recent = useSyncExternalStore(recentStore.subscribe, recentStore.getSnapshot, recentStore.getSnapshot);
  const active = mode === "cull" && !suspended;
  // The handlers handed to the parts: the same functions for the life of the view.
  const on = useMemo(
    () => ({
      pick: (index: number) => model.dispatch({ type: "goto", index }),
      filter: (filter: Filter) => model.dispatch({ type: "setFilter", filter }),
      suggest: () => void model.suggest(),
      toggleZoom: () => model.dispatch({ type: "toggleZoom" }),
      undo: () => model.dispatch({ type: "undo" }),
      addFolder: () => {
        performance.mark?.(MARKS.openStart);
        void model.openByDialog();
      },
    }),
    [model],
  );
  const { session } = state;
  const listEmpty = session.photos.length === 0;

  const currentUrl = session.photos[session.cursor]?.displayUrl;
  useLayoutEffect(() => {
    if (currentUrl) performance.mark?.(MARKS.cursor, { detail: { url: currentUrl } });
  }, [currentUrl]);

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

  // The first frame of an opened folder: the layout with its display preview and the thumbnails in the
  // strip's view loaded and painted (looked at once a frame, for at most 10 s). Marked for the benchmarks,
  // and told to the view model, which then starts the work around the first photo.
  const layoutShown = state.loadingName === null && !listEmpty;
  useLayoutEffect(() => {
    if (!layoutShown || !state.folder || typeof requestAnimationFrame !== "function") return;
    const path = state.folder.path;
    const until = performance.now() + FIRST_FRAME_WAIT_MS;
    let frame = 0;
    const look = () => {
      const thumbnails = thumbnailsInView();
      if ((displayShown() && thumbnails > 0) || performance.now() > until) {
        afterThisFrame(() => {
          performance.mark?.(MARKS.firstFrame, { detail: { path, thumbnails } });
          model.firstFrameShown();
        });
      } else {
        frame = requestAnimationFrame(look);
      }
    };
    // The first look in the next frame's callbacks, where that frame lays the page out anyway: looked at
    // here, right after the commit, it would lay the page out once more before the layout's own measures.
    frame = requestAnimationFrame(look);
    return () => cancelAnimationFrame(frame);
  }, [layoutShown, state.folder, model]);

  // Read again whenever the list empties or a save lands, so the counts of the open folder are current.
  const sessions = deps?.sessions ?? sessionStore;
  const saveState = state.saveState;
  const summaries = useMemo(
    () => (listEmpty ? recentSummaries(recent, (path) => sessions.load(path)) : []),
    [listEmpty, recent, saveState, sessions],
  );

  /** An opening the user asked for, its start on the page's timeline. */
  const open = (start: () => Promise<void>) => {
    performance.mark?.(MARKS.openStart);
    void start();
  };

  const folderPath = state.folder?.path ?? null;
  const openBin = useCallback(
    (entry: RecentFolder) => {
      if (entry.path !== folderPath) open(() => model.openByPath(entry.path));
    },
    [model, folderPath],
  );
  const trailing = useMemo(
    () => (
      <>
        <span className="tb-sep" />
        <ModeSwitchButton mode={mode} onMode={onMode} />
        {account}
      </>
    ),
    [mode, onMode, account],
  );
  const empty = view.visible.length === 0 ? emptyViewer(session.filter, session.cull.status) : null;
  const emptyLabel = empty?.action.label;
  const emptyDoes = empty?.action.does;
  const emptyAction = useMemo(
    () => (emptyLabel && emptyDoes ? { label: emptyLabel, onClick: () => model.emptyAction(emptyDoes) } : null),
    [model, emptyLabel, emptyDoes],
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
              onImport={() => open(model.openByDialog)}
              onOpenRecent={(path) => open(() => model.openByPath(path))}
              onForget={model.forget}
            />
            {sheet}
          </>
        )}
      </div>
    );
  }

  const running = session.cull.status === "running";
  const pct = passPercent(session.cull);

  return (
    <div className="cull-layout">
      <PaneMemo
        open={state.paneOpen}
        bins={recent}
        activePath={state.folder?.path ?? null}
        saveState={state.saveState}
        busy={state.busy}
        counts={pane.view.counts}
        photos={pane.session.photos}
        verdicts={pane.session.verdicts}
        cursor={pane.session.cursor}
        onToggle={model.togglePane}
        onOpenBin={openBin}
        onRemoveBin={model.forget}
        onAddFolder={on.addFolder}
        onHelp={model.openSheet}
        onPick={on.pick}
        prefs={deps?.prefs}
      />
      <div className={"app" + (state.dragging ? " is-dragging" : "") + (state.paneOpen ? " has-pane" : "")}>
        <ToolbarMemo
          paneOpen={state.paneOpen}
          counts={bar.view.counts}
          filter={session.filter}
          cullStatus={session.cull.status}
          cullProgress={session.cull}
          sending={state.sending}
          trailing={trailing}
          onTogglePane={model.togglePane}
          onFilter={on.filter}
          onSuggest={on.suggest}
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
            onPick={on.pick}
            onOpen={model.openFrame}
            onResolve={model.keepSharpest}
            onExit={model.exitCompare}
          />
        ) : (
          <ViewerMemo
            photo={view.photo}
            verdict={view.verdict}
            zoom={session.zoom}
            zoomFactor={prefs.peekZoom}
            emptyMessage={empty?.message}
            emptyAction={emptyAction}
            groupFrames={view.burst.frames}
            groupCount={view.burst.count}
            showVerdictButtons={prefs.verdictButtons}
            onToggleZoom={on.toggleZoom}
            onJump={on.pick}
            onVerdict={model.viewerVerdict}
            onDismissVerdictButtons={model.dismissVerdictButtons}
            onCompare={model.toggleCompare}
          />
        )}
        <div className="app-foot">
          <StatusBarMemo
            photo={foot.view.photo}
            position={foot.view.position}
            visibleTotal={foot.view.visible.length}
            counts={foot.view.counts}
            zoom={foot.session.zoom}
            canUndo={foot.session.history.length > 0}
            onUndo={on.undo}
            onToggleZoom={on.toggleZoom}
            onRemoveRejected={model.removeRejected}
          />
          <FilmstripMemo
            photos={foot.session.photos}
            visible={foot.view.visible}
            cursor={foot.session.cursor}
            verdicts={foot.session.verdicts}
            onPick={on.pick}
          />
        </div>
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
