// The photo stage: the current photo fitted to the window (or peeked at 100 % and panned), its verdict and
// flag badges, the floating verdict buttons and, while peeking, the wayfinder. It only shows and reports;
// the cull view owns the session.
import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type CSSProperties,
  type PointerEvent,
  type RefObject,
} from "react";

import type { Frame } from "./bursts";
import type { Verdict } from "./cullSession";
import { decodedSize, forgetDecoded, noteDecoded } from "./decoded";
import { fittedBitmap, prepareFitted, setFitArea } from "./fitted";
import { FLAG_DESCRIPTIONS, FLAG_LABELS } from "./flags";
import {
  aspectOf,
  badgePosition,
  fitArea,
  fittedBox,
  panOrigin,
  verdictButtonsPosition,
  viewBox,
  wayfinderSize,
  type Box,
} from "./geometry";
import { paintShadowsKept, parseShadows, shadowReach } from "./shadow";
import { FLAG_ICONS, Icons } from "../frame/icons";
import { paintedOnCpu } from "../shell/commands";
import type { Photo } from "../sources/types";
import "./cull.css";

export interface ViewerProps {
  /** The current photo; none when nothing is visible under the filter. */
  photo: Photo | null;
  verdict: Verdict | null;
  zoom: boolean;
  /** Magnification of the peek. */
  zoomFactor?: number;
  emptyMessage?: string;
  emptyAction?: { label: string; onClick: () => void } | null;
  /** Up to four other frames of the photo's group. */
  groupFrames: readonly Frame[];
  /** Members of the photo's group, itself included. */
  groupCount: number;
  showVerdictButtons: boolean;
  onToggleZoom: () => void;
  onJump: (index: number) => void;
  onVerdict: (verdict: Verdict | null) => void;
  onDismissVerdictButtons: () => void;
  onCompare: () => void;
}

/** Marked in the page's performance timeline when a photo's display preview becomes the one shown. */
export const DISPLAY_SHOWN_MARK = "pictrail:display-shown";

/** Counts changes of the page's theme: the root's data-theme and the desktop's light or dark preference. */
function useThemeChanges(): number {
  const [changes, setChanges] = useState(0);
  useEffect(() => {
    const changed = () => setChanges((count) => count + 1);
    const observer = new MutationObserver(changed);
    observer.observe(document.documentElement, { attributes: true, attributeFilter: ["data-theme"] });
    const dark = window.matchMedia?.("(prefers-color-scheme: dark)");
    dark?.addEventListener?.("change", changed);
    return () => {
      observer.disconnect();
      dark?.removeEventListener?.("change", changed);
    };
  }, []);
  return changes;
}

interface Size {
  width: number;
  height: number;
}

/** The viewer's size as last measured: each folder opened draws the viewer anew, and it starts from this. */
let lastViewerSize: Size | null = null;

/**
 * The viewer's size, measured when it appears and again only when it really changes: stepping from photo
 * to photo reads no layout. A viewer drawn anew starts from the size measured last, so that its first
 * frame already holds the photo; the measure after its commit corrects it before that frame when the window
 * changed meanwhile.
 */
function useViewerSize(ref: RefObject<HTMLElement>): Size | null {
  const [size, setSize] = useState<Size | null>(lastViewerSize);
  const last = useRef<Size | null>(size);
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element) return;
    const measure = () => {
      const { width, height } = element.getBoundingClientRect();
      if (last.current?.width === width && last.current.height === height) return;
      last.current = { width, height };
      if (width > 0 && height > 0) lastViewerSize = last.current;
      setSize(last.current);
    };
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, [ref]);
  return size;
}

const sameBox = (a: Box | null, b: Box | null) =>
  a === b || (!!a && !!b && a.left === b.left && a.top === b.top && a.width === b.width && a.height === b.height);

// A verdict key steps to the next photo, and the viewer draws that step in one render: the photo's box is
// worked out from the viewer's size and the picture's shape rather than measured after the commit, a
// preview decoded ahead is shown at once, the shadow and the fitted copy are written straight into their
// canvases, and a load event renders only when it changes what is shown.
export function Viewer({
  photo,
  verdict,
  zoom,
  zoomFactor = 2,
  emptyMessage,
  emptyAction,
  groupFrames,
  groupCount,
  showVerdictButtons,
  onToggleZoom,
  onJump,
  onVerdict,
  onDismissVerdictButtons,
  onCompare,
}: ViewerProps) {
  const viewerRef = useRef<HTMLDivElement>(null);
  const stageRef = useRef<HTMLDivElement>(null);
  const mainRef = useRef<HTMLImageElement>(null);
  const shadowRef = useRef<HTMLCanvasElement>(null);
  const fittedRef = useRef<HTMLCanvasElement>(null);
  const painted = useRef<{ canvas: HTMLCanvasElement; key: string } | null>(null);
  const themeChanges = useThemeChanges();
  const viewerSize = useViewerSize(viewerRef);
  const [pan, setPan] = useState({ x: 50, y: 50 });
  // Once a display preview has shown, the placeholder never comes back. Noted without a render: while the
  // current preview shows, the mark changes nothing drawn, and the render of the next photo reads it.
  const everShown = useRef(false);
  // The display preview's element that holds its picture, and its address: ids are positions and repeat
  // from one folder to the next, the addresses never do. Written without a render; `loads` counts the loads that
  // change what is shown.
  const held = useRef<{ url: string; img: HTMLImageElement } | null>(null);
  const [loads, setLoads] = useState(0);
  // The shape of the picture from its thumbnail until the display preview's own is known: the listed aspect
  // may be a guess.
  const [natural, setNatural] = useState<{ url: string; aspect: number } | null>(null);
  // The shape the last commit drew, so that a load that brings the same one renders nothing.
  const drawnShape = useRef<{ url: string; aspect: number } | null>(null);
  const [view, setView] = useState<Box | null>(null);

  const displayUrl = photo?.displayUrl ?? null;
  const hasMain = !!photo && !photo.error;
  const decoded = displayUrl !== null ? decodedSize(displayUrl) : undefined;
  // A preview decoded ahead is shown in the render that brings it: its element holds the picture as soon as
  // it exists (checked after the commit, before the frame is painted).
  const current = displayUrl !== null && (held.current?.url === displayUrl || decoded !== undefined);
  const shownReady = everShown.current || current;
  const aspect = decoded
    ? decoded.width / decoded.height
    : natural && natural.url === displayUrl
      ? natural.aspect
      : aspectOf({ aspect: photo?.aspect ?? null });
  // The image box: where the fitted photo lies within the viewer, for the badges, the verdict buttons, the
  // shadow and the fitted copy.
  const imageBox = useMemo(
    () => (!zoom && hasMain && viewerSize ? fittedBox(viewerSize, aspect) : null),
    [zoom, hasMain, viewerSize, aspect],
  );

  /** Notes the shape of a loaded preview of the photo whose display address is `url`. */
  const measured = useCallback((url: string, img: HTMLImageElement, exact: boolean) => {
    const { naturalWidth: width, naturalHeight: height } = img;
    if (width <= 0 || height <= 0) return;
    if (exact) noteDecoded(url, width, height);
    else if (decodedSize(url)) return; // the display preview's own shape wins over its thumbnail's
    const aspect = width / height;
    const drawn = drawnShape.current;
    if (drawn?.url === url && drawn.aspect === aspect) return;
    setNatural({ url, aspect });
  }, []);

  /** The display preview at `url` has loaded into its element. */
  const shown = useCallback(
    (url: string, img: HTMLImageElement) => {
      const already = held.current?.url === url || decodedSize(url) !== undefined;
      held.current = { url, img };
      measured(url, img, true);
      if (already) return;
      everShown.current = true;
      setLoads((count) => count + 1);
    },
    [measured],
  );

  useLayoutEffect(() => {
    drawnShape.current = displayUrl ? { url: displayUrl, aspect } : null;
  });

  // The display preview's element as the commit left it. One the web view holds already is complete as soon
  // as it exists: shown in this frame rather than after the load event's round trip. One that was decoded
  // once but is no longer held waits for its load like any other.
  useLayoutEffect(() => {
    const img = mainRef.current;
    if (!displayUrl || !img || held.current?.img === img) return;
    if (img.complete && img.naturalWidth > 0) {
      if (!current) {
        shown(displayUrl, img);
      } else {
        held.current = { url: displayUrl, img };
        everShown.current = true;
      }
    } else if (current) {
      forgetDecoded(displayUrl);
      held.current = null;
      setLoads((count) => count + 1);
    }
    // Only when the photo or its state changes; loads after that come through the load event.
  }, [displayUrl, current, shown]);

  useLayoutEffect(() => {
    if (current && displayUrl) performance.mark?.(DISPLAY_SHOWN_MARK, { detail: displayUrl });
  }, [current, displayUrl]);

  // The photo's shadow, painted again only when the picture's size, the theme or the canvas changes.
  useLayoutEffect(() => {
    const canvas = shadowRef.current;
    if (!canvas || !imageBox) return;
    const shadows = parseShadows(getComputedStyle(canvas).getPropertyValue("--shadow-photo"));
    const reach = shadowReach(shadows);
    const scale = window.devicePixelRatio || 1;
    Object.assign(canvas.style, {
      left: `${imageBox.left - reach}px`,
      top: `${imageBox.top - reach}px`,
      width: `${imageBox.width + 2 * reach}px`,
      height: `${imageBox.height + 2 * reach}px`,
    });
    const key = JSON.stringify([imageBox.width, imageBox.height, scale, shadows]);
    if (painted.current?.canvas === canvas && painted.current.key === key) return;
    painted.current = { canvas, key };
    paintShadowsKept(canvas, shadows, imageBox, reach, scale);
  }, [imageBox, themeChanges]);

  // The fitted photo: the display preview resampled once to the box's device pixels, so that every later
  // frame copies it pixel for pixel. A page drawn on the CPU would otherwise scale the whole preview down
  // again in every frame that changes anything near it. Composited, the photo's layer keeps it drawn at its
  // size, and the resampling would only hold the page's thread: there the viewer sets no fit area, and
  // nothing is resampled. Written straight into the canvas and the stage's class, also when a resampling
  // finishes later: nothing here renders again.
  useLayoutEffect(() => {
    const canvas = fittedRef.current;
    const stage = stageRef.current;
    const img = mainRef.current;
    const showFitted = (on: boolean) => {
      if (canvas && canvas.hidden === on) canvas.hidden = !on;
      if (stage && stage.classList.contains("is-fitted") !== on) stage.classList.toggle("is-fitted", on);
    };
    if (!paintedOnCpu || zoom || !current || !displayUrl || !imageBox || !viewerSize || !canvas || !img) {
      showFitted(false);
      return;
    }
    const scale = window.devicePixelRatio || 1;
    const area = fitArea(viewerSize);
    setFitArea(area.width, area.height, scale);
    // Whole device pixels, so that the copy lands on the screen's grid unscaled.
    const left = Math.round(imageBox.left * scale);
    const top = Math.round(imageBox.top * scale);
    const width = Math.max(1, Math.round(imageBox.width * scale));
    const height = Math.max(1, Math.round(imageBox.height * scale));
    const draw = () => {
      const bitmap = fittedBitmap(displayUrl, width, height);
      const context = bitmap && canvas.getContext("2d");
      if (!bitmap || !context) return false;
      const style = canvas.style;
      const place = [`${left / scale}px`, `${top / scale}px`, `${width / scale}px`, `${height / scale}px`] as const;
      if (style.left !== place[0]) style.left = place[0];
      if (style.top !== place[1]) style.top = place[1];
      if (style.width !== place[2]) style.width = place[2];
      if (style.height !== place[3]) style.height = place[3];
      if (canvas.width !== width) canvas.width = width;
      if (canvas.height !== height) canvas.height = height;
      context.clearRect(0, 0, width, height);
      context.drawImage(bitmap, 0, 0);
      showFitted(true);
      return true;
    };
    if (draw()) return;
    // Resampled meanwhile; the image element shows the photo until then.
    showFitted(false);
    let live = true;
    void prepareFitted(displayUrl, img).then(() => {
      if (live) draw();
    });
    return () => {
      live = false;
    };
  }, [zoom, current, displayUrl, imageBox, viewerSize]);

  // The view box: which part of the peeked image the stage shows.
  useLayoutEffect(() => {
    const stage = stageRef.current;
    const img = mainRef.current;
    if (!zoom || !stage || !img) return;
    const box = viewBox(stage.getBoundingClientRect(), img.getBoundingClientRect());
    setView((previous) => (sameBox(previous, box) ? previous : box));
  }, [zoom, pan, zoomFactor, displayUrl, loads]);

  const onPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    if (!zoom) return;
    setPan(panOrigin(event.currentTarget.getBoundingClientRect(), event.clientX, event.clientY));
  };

  if (!photo) {
    return (
      <div className="viewer" ref={viewerRef}>
        {emptyMessage && (
          <div className="viewer-empty" role="status">
            <Icons.Image width={28} height={28} />
            <p>{emptyMessage}</p>
            {emptyAction && (
              <button type="button" className="btn btn-sm btn-secondary" onClick={emptyAction.onClick}>
                {emptyAction.label}
              </button>
            )}
          </div>
        )}
      </div>
    );
  }

  const badgeAt = imageBox ? badgePosition(imageBox) : null;
  const buttonsAt = imageBox ? verdictButtonsPosition(imageBox) : null;
  const zoomStyle: CSSProperties | undefined = zoom
    ? { transform: `scale(${zoomFactor})`, transformOrigin: `${pan.x}% ${pan.y}%` }
    : undefined;

  return (
    <div className={"viewer" + (zoom ? " zoom" : "")} ref={viewerRef} style={{ "--aspect": aspect } as CSSProperties}>
      {!zoom && photo.error === null && (
        <canvas className="stage-shadow" ref={shadowRef} hidden={!imageBox} aria-hidden="true" />
      )}
      {!zoom && photo.error === null && (
        // Shown, and the stage marked "is-fitted", by the effect that draws it: never by a render.
        <canvas className="stage-fitted" ref={fittedRef} hidden aria-hidden="true" />
      )}
      <div className="stage" ref={stageRef} onClick={onToggleZoom} onPointerMove={onPointerMove}>
        {photo.error !== null ? (
          <div className="unreadable">
            <Icons.Alert width={28} height={28} />
            <strong>Couldn’t read this file</strong>
            <span data-selectable="">{photo.error}</span>
          </div>
        ) : (
          <>
            {!shownReady && <div className="stage-placeholder" />}
            {!zoom && (
              // Keyed by address: an element never shows the picture of an address it no longer has.
              <img
                key={photo.thumbUrl}
                className={"main-low" + (current ? "" : " is-on")}
                src={photo.thumbUrl}
                alt=""
                aria-hidden="true"
                draggable={false}
                onLoad={(event) => measured(photo.displayUrl, event.currentTarget, false)}
              />
            )}
            <img
              key={photo.displayUrl}
              ref={mainRef}
              className={"main" + (shownReady ? " is-ready" : "") + (current ? " is-current" : " is-loading")}
              src={photo.displayUrl}
              alt={photo.name}
              decoding="async"
              {...{ fetchpriority: "high" }}
              draggable={false}
              style={zoomStyle}
              onLoad={(event) => shown(photo.displayUrl, event.currentTarget)}
            />
          </>
        )}
      </div>

      <div className="badges" aria-live="polite" style={badgeAt ?? undefined}>
        {verdict && (
          <span className={"verdict-chip " + verdict}>
            {verdict === "keep" ? <Icons.Check /> : <Icons.X />}
            {verdict}
          </span>
        )}
        {photo.flag && <FlagBadge photo={photo} frames={groupFrames} onJump={onJump} />}
        {photo.group !== null && groupCount > 1 && (
          <button
            type="button"
            className="badge group"
            data-tip="Compare the frames of this burst side by side"
            data-kbd="C"
            onClick={onCompare}
          >
            <Icons.Layers />
            Burst {groupCount}
          </button>
        )}
      </div>

      {zoom && (
        <div className="zoom-pill">
          <Icons.ZoomIn /> 100%, move to pan. <span className="kbd">Z</span> or click to fit
        </div>
      )}

      {!zoom && showVerdictButtons && photo.error === null && (
        <div className="verdict-float" style={buttonsAt ?? undefined}>
          <VerdictButton verdict="reject" current={verdict} onVerdict={onVerdict} />
          <VerdictButton verdict="keep" current={verdict} onVerdict={onVerdict} />
          <button
            type="button"
            className="vf-dismiss"
            data-tip="Hide these buttons; 1 and 2 keep working (Settings brings them back)"
            aria-label="Hide the verdict buttons"
            onClick={onDismissVerdictButtons}
          >
            <Icons.X />
          </button>
        </div>
      )}

      {zoom && view && photo.error === null && (
        <div className="wayfinder" style={wayfinderSize(aspect)} aria-hidden="true">
          <img src={photo.thumbUrl} alt="" draggable={false} />
          <div
            className="wf-view"
            style={{
              left: `${view.left * 100}%`,
              top: `${view.top * 100}%`,
              width: `${view.width * 100}%`,
              height: `${view.height * 100}%`,
            }}
          />
        </div>
      )}
    </div>
  );
}

const VERDICT_BUTTONS = {
  reject: { label: "Reject", key: "1", Icon: Icons.X },
  keep: { label: "Keep", key: "2", Icon: Icons.Check },
} as const;

/** Sets its verdict, or clears it when the photo has it already. */
function VerdictButton({
  verdict,
  current,
  onVerdict,
}: {
  verdict: Verdict;
  current: Verdict | null;
  onVerdict: (verdict: Verdict | null) => void;
}) {
  const { label, key, Icon } = VERDICT_BUTTONS[verdict];
  const on = current === verdict;
  return (
    <button
      type="button"
      className={`vf-btn ${verdict}` + (on ? " is-on" : "")}
      aria-pressed={on}
      onClick={() => onVerdict(on ? null : verdict)}
    >
      <Icon />
      {label}
      <span className="kbd" aria-hidden="true">
        {key}
      </span>
    </button>
  );
}

function FlagBadge({ photo, frames, onJump }: { photo: Photo; frames: readonly Frame[]; onJump: (index: number) => void }) {
  const flag = photo.flag!;
  const FlagIcon = FLAG_ICONS[flag];
  const matching = flag === "duplicate" && frames.length > 0;
  const badge = (
    <span
      className={"badge flag " + flag}
      data-tip={matching ? FLAG_DESCRIPTIONS[flag] + " Hover to see the matching frames." : FLAG_DESCRIPTIONS[flag]}
    >
      <FlagIcon />
      {FLAG_LABELS[flag]}
      {matching && <span className="badge-count">+{Math.min(frames.length, 4)}</span>}
    </span>
  );
  if (!matching) return badge;
  return (
    <span className="badge-wrap">
      {badge}
      <span className="badge-pop">
        {frames.slice(0, 4).map((frame) => (
          <button
            key={frame.photo.id}
            type="button"
            className="pop-thumb"
            style={{ aspectRatio: aspectOf(frame.photo) }}
            data-tip={`${frame.photo.name} - click to view`}
            aria-label={`View ${frame.photo.name}`}
            onClick={() => onJump(frame.index)}
          >
            <img src={frame.photo.thumbUrl} alt="" decoding="async" draggable={false} />
          </button>
        ))}
      </span>
    </span>
  );
}
