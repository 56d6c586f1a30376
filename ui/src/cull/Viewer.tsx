// The photo stage: the current photo fitted to the window (or peeked at 100 % and panned), its verdict and
// flag badges, the floating verdict buttons and, while peeking, the wayfinder. It only shows and reports;
// the cull view owns the session.
import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type CSSProperties,
  type PointerEvent,
} from "react";

import type { Frame } from "./bursts";
import type { Verdict } from "./cullSession";
import { fittedBitmap, prepareFitted, setFitArea } from "./fitted";
import { FLAG_DESCRIPTIONS, FLAG_LABELS } from "./flags";
import {
  aspectOf,
  badgePosition,
  imageBoxWithin,
  panOrigin,
  verdictButtonsPosition,
  viewBox,
  wayfinderSize,
  type Box,
} from "./geometry";
import { paintShadows, parseShadows, shadowReach } from "./shadow";
import { FLAG_ICONS, Icons } from "../frame/icons";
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

const sameBox = (a: Box | null, b: Box | null) =>
  a === b || (!!a && !!b && a.left === b.left && a.top === b.top && a.width === b.width && a.height === b.height);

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
  const painted = useRef("");
  const themeChanges = useThemeChanges();
  const [pan, setPan] = useState({ x: 50, y: 50 });
  const [ready, setReady] = useState(false);
  // The display preview shown last, by address: ids are positions and repeat from one folder to the next,
  // the addresses never do.
  const [loadedUrl, setLoadedUrl] = useState<string | null>(null);
  const [loadCount, setLoadCount] = useState(0);
  const [imageBox, setImageBox] = useState<Box | null>(null);
  // The display preview whose fitted copy the canvas holds, by address.
  const [fittedUrl, setFittedUrl] = useState<string | null>(null);
  const [fitReady, setFitReady] = useState(0);
  const [view, setView] = useState<Box | null>(null);
  // The shape of the picture itself, once one of its previews has loaded: the listed aspect may be a guess.
  const [natural, setNatural] = useState<{ url: string; aspect: number; exact: boolean } | null>(null);

  const displayUrl = photo?.displayUrl ?? null;
  const hasMain = !!photo && !photo.error;
  const current = displayUrl !== null && loadedUrl === displayUrl;

  /** Notes the shape of a loaded preview of the photo whose display address is `url`. */
  const measured = useCallback((url: string, img: HTMLImageElement, exact: boolean) => {
    if (img.naturalWidth <= 0 || img.naturalHeight <= 0) return;
    const aspect = img.naturalWidth / img.naturalHeight;
    setNatural((previous) =>
      previous?.url === url && (previous.exact || !exact) ? previous : { url, aspect, exact },
    );
  }, []);

  const shown = useCallback(
    (url: string, img: HTMLImageElement) => {
      measured(url, img, true);
      setReady(true);
      setLoadedUrl(url);
      setLoadCount((count) => count + 1);
    },
    [measured],
  );

  // A display preview the web view holds already is complete as soon as its element exists: show it in
  // this frame rather than after the load event's round trip.
  useLayoutEffect(() => {
    const img = mainRef.current;
    if (displayUrl && img && img.complete && img.naturalWidth > 0 && loadedUrl !== displayUrl) shown(displayUrl, img);
    // Only when the photo changes; loads after that come through the load event.
  }, [displayUrl, shown]);

  useLayoutEffect(() => {
    if (current && displayUrl) performance.mark?.(DISPLAY_SHOWN_MARK, { detail: displayUrl });
  }, [current, displayUrl]);

  // The image box: where the fitted photo lies within the viewer, for the badges and the verdict buttons.
  useLayoutEffect(() => {
    const viewer = viewerRef.current;
    const img = mainRef.current;
    if (zoom || !hasMain || !viewer || !img) {
      setImageBox(null);
      return;
    }
    const measure = () => {
      // Read the elements as they are now: a late callback after the photo changed measures the new photo.
      const box = imageBoxWithin(viewer.getBoundingClientRect(), img.getBoundingClientRect());
      if (box) setImageBox((previous) => (sameBox(previous, box) ? previous : box));
    };
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(viewer);
    observer.observe(img);
    return () => observer.disconnect();
  }, [zoom, hasMain, displayUrl, loadCount]);

  // The photo's shadow, painted again only when the picture's size or the theme changes.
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
    if (painted.current === key) return;
    painted.current = key;
    paintShadows(canvas, shadows, imageBox, reach, scale);
  }, [imageBox, themeChanges]);

  // The fitted photo: the display preview resampled once to the box's device pixels, so that every later
  // frame copies it pixel for pixel. A page drawn on the CPU would otherwise scale the whole preview down
  // again in every frame that changes anything near it.
  useLayoutEffect(() => {
    const canvas = fittedRef.current;
    const img = mainRef.current;
    const context = canvas?.getContext("2d");
    if (zoom || !current || !displayUrl || !imageBox || !canvas || !img || !context) {
      setFittedUrl(null);
      return;
    }
    const scale = window.devicePixelRatio || 1;
    const stage = stageRef.current;
    if (stage) {
      const style = getComputedStyle(stage);
      const across = parseFloat(style.paddingLeft) + parseFloat(style.paddingRight);
      const down = parseFloat(style.paddingTop) + parseFloat(style.paddingBottom);
      setFitArea(stage.clientWidth - (across || 0), stage.clientHeight - (down || 0), scale);
    }
    // Whole device pixels, so that the copy lands on the screen's grid unscaled.
    const left = Math.round(imageBox.left * scale);
    const top = Math.round(imageBox.top * scale);
    const width = Math.max(1, Math.round(imageBox.width * scale));
    const height = Math.max(1, Math.round(imageBox.height * scale));
    Object.assign(canvas.style, {
      left: `${left / scale}px`,
      top: `${top / scale}px`,
      width: `${width / scale}px`,
      height: `${height / scale}px`,
    });
    if (canvas.width !== width) canvas.width = width;
    if (canvas.height !== height) canvas.height = height;
    const bitmap = fittedBitmap(displayUrl, width, height);
    if (!bitmap) {
      // Resampled meanwhile; the image element shows the photo until then.
      setFittedUrl(null);
      void prepareFitted(displayUrl, img).then(() => setFitReady((count) => count + 1));
      return;
    }
    context.clearRect(0, 0, width, height);
    context.drawImage(bitmap, 0, 0);
    setFittedUrl(displayUrl);
  }, [zoom, current, displayUrl, imageBox, fitReady]);

  // The view box: which part of the peeked image the stage shows.
  useLayoutEffect(() => {
    const stage = stageRef.current;
    const img = mainRef.current;
    if (!zoom || !stage || !img) {
      setView(null);
      return;
    }
    const box = viewBox(stage.getBoundingClientRect(), img.getBoundingClientRect());
    setView((previous) => (sameBox(previous, box) ? previous : box));
  }, [zoom, pan, zoomFactor, displayUrl, loadCount]);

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

  const fitted = !zoom && fittedUrl !== null && fittedUrl === photo.displayUrl && current;
  const aspect = natural?.url === photo.displayUrl ? natural.aspect : aspectOf(photo);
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
        <canvas className="stage-fitted" ref={fittedRef} hidden={!fitted} aria-hidden="true" />
      )}
      <div className={"stage" + (fitted ? " is-fitted" : "")} ref={stageRef} onClick={onToggleZoom} onPointerMove={onPointerMove}>
        {photo.error !== null ? (
          <div className="unreadable">
            <Icons.Alert width={28} height={28} />
            <strong>Couldn’t read this file</strong>
            <span data-selectable="">{photo.error}</span>
          </div>
        ) : (
          <>
            {!ready && <div className="stage-placeholder" />}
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
              className={"main" + (ready ? " is-ready" : "") + (current ? " is-current" : " is-loading")}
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
