// The cull screens mounted alone in the real web engine, for the end-to-end tests and the benchmarks: the
// test bundles this module, runs it in the application's page (which keeps its own style sheet) and drives
// it through window.cullHarness. Not part of the page's build.
import { useEffect, useLayoutEffect, useMemo, useReducer, useRef, useState, type ReactNode } from "react";
import { flushSync } from "react-dom";
import { createRoot, type Root } from "react-dom/client";

import { burstOf, type Frame } from "../../cull/bursts";
import { CompareView } from "../../cull/CompareView";
import { cullReducer, initialCullState, visibleIndices, type Verdict, type Verdicts } from "../../cull/cullSession";
import { Filmstrip } from "../../cull/Filmstrip";
import { createNeighbourPreloader, warmFirstFrames } from "../../cull/preload";
import { Viewer } from "../../cull/Viewer";
import { nativeSource } from "../../sources/nativeSource";
import type { Photo, PhotoSource } from "../../sources/types";

/** Marked when the cursor of the session lands on another photo (detail: its display address). */
export const CURSOR_MARK = "pictrail:cursor";

interface ViewerInputs {
  photo: Photo | null;
  verdict: Verdict | null;
  zoom: boolean;
  zoomFactor: number;
  groupFrames: Frame[];
  groupCount: number;
  showVerdictButtons: boolean;
}

interface StripInputs {
  photos: Photo[];
  visible: number[];
  cursor: number;
  verdicts: Verdicts;
}

type Mounted =
  | { kind: "viewer"; inputs: ViewerInputs }
  | { kind: "filmstrip"; inputs: StripInputs }
  | { kind: "compare"; inputs: { frames: Frame[]; cursor: number; verdicts: Verdicts } }
  | { kind: "session"; source: PhotoSource; photos: Photo[]; emptyStrip?: number };

const calls: Array<[string, unknown]> = [];
let root: Root | null = null;
let current: Mounted | null = null;
let setMounted: ((value: Mounted) => void) | null = null;

/** The culling area's rows: a toolbar's height, the viewer, then a status bar's height over the filmstrip. */
function CullArea({ main, strip }: { main: ReactNode; strip: ReactNode }) {
  return (
    <div className="cull-layout">
      <div className="app">
        <div className="harness-toolbar" style={{ background: "var(--bg)", borderBottom: "1px solid var(--border)" }} />
        {main}
        <div className="app-foot">
          <div className="harness-status" style={{ background: "var(--bg)", borderTop: "1px solid var(--border)" }} />
          {strip}
        </div>
      </div>
    </div>
  );
}

function Harness({ initial }: { initial: Mounted }) {
  const [mounted, set] = useState(initial);
  setMounted = set;
  current = mounted;
  switch (mounted.kind) {
    case "viewer": {
      const { inputs } = mounted;
      const update = (patch: Partial<ViewerInputs>) => set({ kind: "viewer", inputs: { ...inputs, ...patch } });
      return (
        <CullArea
          main={
            <Viewer
              {...inputs}
              onToggleZoom={() => {
                calls.push(["toggleZoom", null]);
                update({ zoom: !inputs.zoom });
              }}
              onJump={(index) => calls.push(["jump", index])}
              onVerdict={(verdict) => calls.push(["verdict", verdict])}
              onDismissVerdictButtons={() => calls.push(["dismiss", null])}
              onCompare={() => calls.push(["compare", null])}
            />
          }
          strip={<div />}
        />
      );
    }
    case "filmstrip": {
      const { inputs } = mounted;
      return (
        <CullArea
          main={<div style={{ background: "var(--stage)" }} />}
          strip={
            <Filmstrip
              {...inputs}
              onPick={(index) => {
                calls.push(["pick", index]);
                set({ kind: "filmstrip", inputs: { ...inputs, cursor: index } });
              }}
            />
          }
        />
      );
    }
    case "compare":
      return (
        <CullArea
          main={
            <CompareView
              {...mounted.inputs}
              onPick={(index) => calls.push(["pick", index])}
              onOpen={(index) => calls.push(["open", index])}
              onResolve={(id) => calls.push(["resolve", id])}
              onExit={() => calls.push(["exit", null])}
            />
          }
          strip={<div />}
        />
      );
    case "session":
      return <Session source={mounted.source} photos={mounted.photos} emptyStrip={mounted.emptyStrip} />;
  }
}

/** A strip of the given width with nothing to draw: the floor of the filmstrip benchmark. */
function EmptyStrip({ width }: { width: number }) {
  return (
    <div className="strip-wrap">
      <div className="strip" role="listbox" aria-label="Filmstrip">
        <div className="strip-space" style={{ width: width - 14 }} />
      </div>
    </div>
  );
}

/** A folder culled by the arrow keys, as the cull view does it: the stand-in of the benchmarks. */
function Session({ source, photos, emptyStrip }: { source: PhotoSource; photos: Photo[]; emptyStrip?: number }) {
  const [state, dispatch] = useReducer(cullReducer, initialCullState);
  const preloader = useMemo(() => createNeighbourPreloader(), []);
  // Recomputed only when what it depends on changes, as the cull view does: a new list every step would
  // make the filmstrip lay itself out again.
  const { photos: listed, filter, verdicts } = state;
  const visible = useMemo(() => visibleIndices({ ...initialCullState, photos: listed, filter, verdicts }), [listed, filter, verdicts]);
  const lastKey = useRef(0);

  useEffect(() => dispatch({ type: "loaded", photos }), [photos]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const moves: Record<string, () => void> = {
        ArrowRight: () => dispatch({ type: "move", delta: 1 }),
        ArrowLeft: () => dispatch({ type: "move", delta: -1 }),
        Home: () => dispatch({ type: "goto", index: 0 }),
        End: () => dispatch({ type: "goto", index: photos.length - 1 }),
      };
      const move = moves[event.key];
      if (!move) return;
      event.preventDefault();
      lastKey.current = event.timeStamp;
      move();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [photos]);

  const photo = state.photos[state.cursor] ?? null;
  useLayoutEffect(() => {
    if (!photo) return;
    performance.mark(CURSOR_MARK, { detail: { url: photo.displayUrl, key: lastKey.current } });
    source.focus?.(Number(photo.id));
    preloader.schedule(state.photos, state.cursor);
  }, [photo, source, preloader, state.photos, state.cursor]);

  const burst = burstOf(state.photos, state.cursor);
  return (
    <CullArea
      main={
        <Viewer
          photo={photo}
          verdict={photo ? (state.verdicts[photo.id] ?? null) : null}
          zoom={state.zoom}
          groupFrames={burst.frames}
          groupCount={burst.count}
          showVerdictButtons
          onToggleZoom={() => dispatch({ type: "toggleZoom" })}
          onJump={(index) => dispatch({ type: "goto", index })}
          onVerdict={(verdict) => dispatch({ type: "setVerdict", verdict, advance: verdict !== null })}
          onDismissVerdictButtons={() => {}}
          onCompare={() => {}}
        />
      }
      strip={
        emptyStrip !== undefined ? (
          <EmptyStrip width={emptyStrip} />
        ) : (
          <Filmstrip
            photos={state.photos}
            visible={visible}
            cursor={state.cursor}
            verdicts={state.verdicts}
            onPick={(index) => dispatch({ type: "goto", index })}
          />
        )
      }
    />
  );
}

function mount(value: Mounted): void {
  calls.length = 0;
  let container = document.getElementById("cull-harness");
  if (!container) {
    const appRoot = document.getElementById("root");
    if (appRoot) appRoot.style.display = "none";
    container = document.createElement("div");
    container.id = "cull-harness";
    Object.assign(container.style, { height: "100%", display: "flex", flexDirection: "column" });
    document.body.appendChild(container);
  }
  root?.unmount();
  const next = createRoot(container);
  root = next;
  // Drawn at once, so that what the test reads next is what it mounted.
  flushSync(() => next.render(<Harness initial={value} />));
}

/** Resolves after the next two frames: what was rendered has been laid out and painted. */
function painted(): Promise<void> {
  return new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve())));
}

const harness = {
  calls,
  painted,
  mountViewer(inputs: Partial<ViewerInputs> & { photo: Photo | null }) {
    mount({
      kind: "viewer",
      inputs: { verdict: null, zoom: false, zoomFactor: 2, groupFrames: [], groupCount: 0, showVerdictButtons: true, ...inputs },
    });
    return painted();
  },
  mountFilmstrip(inputs: Partial<StripInputs> & { photos: Photo[] }) {
    const visible = inputs.visible ?? inputs.photos.map((_, i) => i);
    mount({ kind: "filmstrip", inputs: { cursor: 0, verdicts: {}, ...inputs, visible } });
    return painted();
  },
  mountCompare(inputs: { frames: Frame[]; cursor: number; verdicts?: Verdicts }) {
    mount({ kind: "compare", inputs: { verdicts: {}, ...inputs } });
    return painted();
  },
  /** In the mounted session, an empty strip of this width in place of the filmstrip (none: the filmstrip). */
  emptyStrip(width?: number) {
    if (current?.kind !== "session" || !setMounted) throw new Error("no session mounted");
    const set = setMounted;
    const value = { ...current, emptyStrip: width };
    flushSync(() => set(value));
    return painted();
  },
  /** Lays new inputs over those of the mounted viewer or filmstrip. */
  update(patch: Record<string, unknown>) {
    if (!current || !setMounted || (current.kind !== "viewer" && current.kind !== "filmstrip")) {
      throw new Error("nothing to update");
    }
    const set = setMounted;
    const value = { ...current, inputs: { ...current.inputs, ...patch } } as Mounted;
    flushSync(() => set(value));
    return painted();
  },
  /** Opens a folder through the native source, warms its first frames and culls it. Gives its photo count. */
  async openSession(path: string): Promise<number> {
    const source = nativeSource({ ensureKey: () => Promise.reject("no account in the harness"), server: "" });
    const folder = await source.openPath(path);
    await warmFirstFrames(folder.photos);
    mount({ kind: "session", source, photos: folder.photos });
    await painted();
    return folder.photos.length;
  },
};

declare global {
  interface Window {
    cullHarness?: typeof harness;
  }
}

window.cullHarness = harness;
