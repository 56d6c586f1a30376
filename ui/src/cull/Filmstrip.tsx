// The thumbnail strip under the viewer: every visible photo, bursts framed together, the current one kept in
// the middle. A shoot has thousands of photos: the strip lays them all out by arithmetic but draws only the
// runs within a strip's width of what shows, so scrolling costs the same for 50 photos or 5,000. Drawn
// thumbnails load lazily, decode asynchronously and are skipped by the browser while off screen; each is
// drawn again only when its own inputs change.
import {
  createContext,
  memo,
  useCallback,
  useContext,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type CSSProperties,
} from "react";

import { groupBurstRuns, runIndices, type StripRun } from "./bursts";
import type { Verdict, Verdicts } from "./cullSession";
import { FLAG_LABELS } from "./flags";
import { STRIP, aspectOf, centredScroll, fadeMarks, layoutStrip, runsWithin, stripWheelDelta, type StripLayout } from "./geometry";
import { photoKey } from "./photoKey";
import { FLAG_ICONS, Icons } from "../frame/icons";
import type { Photo } from "../sources/types";
import "./cull.css";

export interface FilmstripProps {
  photos: readonly Photo[];
  /** The visible indices, ascending. */
  visible: readonly number[];
  cursor: number;
  verdicts: Verdicts;
  onPick: (index: number) => void;
}

/** The strip row's height when the style gives none (the "m" size). */
const DEFAULT_STRIP_HEIGHT = 118;
/** Runs are drawn in blocks of this many, so that scrolling redraws the strip only now and then. */
const BLOCK = 16;
/**
 * Thumbnails within this many places of the current one load at once, beyond the strip's edges too: those
 * a step brings in are shown loaded, not as a shimmer that fades into the picture while the next steps are
 * drawn. The others load as they come into view.
 */
const LOAD_AROUND = 12;

/**
 * The waiting thumbnails in the strip's view, marked `data-seen`: only those shimmer. A running animation
 * has the web view draw a frame 60 times a second also when what it moves is off screen, so the thumbnails
 * drawn beyond the edges, which load only as they come into view, would keep the page busy for as long as
 * the strip rests. A thumbnail is no longer watched once its picture has loaded.
 */
interface ShimmerWatch {
  watch(thumb: HTMLElement): void;
  unwatch(thumb: HTMLElement): void;
  stop(): void;
}

function createShimmerWatch(): ShimmerWatch {
  if (typeof IntersectionObserver !== "function") {
    // Nothing tells what is in view: every waiting thumbnail shimmers.
    return { watch: (thumb) => void (thumb.dataset.seen = ""), unwatch: () => {}, stop: () => {} };
  }
  let observer: IntersectionObserver | null = null;
  const seen = (entries: IntersectionObserverEntry[]) => {
    for (const { target, isIntersecting } of entries) {
      const thumb = target as HTMLElement;
      if (thumb.querySelector("img.is-loaded")) {
        observer?.unobserve(thumb);
        delete thumb.dataset.seen;
      } else if (isIntersecting) {
        thumb.dataset.seen = "";
      } else {
        delete thumb.dataset.seen;
      }
    }
  };
  return {
    watch(thumb) {
      observer ??= new IntersectionObserver(seen);
      observer.observe(thumb);
    },
    unwatch: (thumb) => observer?.unobserve(thumb),
    stop: () => observer?.disconnect(),
  };
}

const ShimmerContext = createContext<ShimmerWatch | null>(null);

/**
 * The strip's width and row height as last seen: each folder opened draws the strip anew, and it starts from
 * these, so that its first frame draws the runs it shows (corrected after the commit if the window changed).
 */
const lastSeen = { width: 0, height: DEFAULT_STRIP_HEIGHT };

/** The runs to draw: those within a strip's width either side of the part shown, in whole blocks. */
function runsToDraw(layout: StripLayout, width: number, left: number): [number, number] {
  const span = Math.max(width, 1200);
  const [first, end] = runsWithin(layout, left - span, left + width + span);
  return [first - (first % BLOCK), Math.min(layout.lefts.length, Math.ceil(end / BLOCK) * BLOCK)];
}

function stripHeight(element: Element): number {
  const height = parseFloat(getComputedStyle(element).getPropertyValue("--strip-h"));
  return height > 0 ? height : DEFAULT_STRIP_HEIGHT;
}

export function Filmstrip({ photos, visible, cursor, verdicts, onPick }: FilmstripProps) {
  const wrapRef = useRef<HTMLDivElement>(null);
  const stripRef = useRef<HTMLDivElement>(null);
  const [shimmer] = useState(createShimmerWatch);
  useEffect(() => () => shimmer.stop(), [shimmer]);
  const runs = useMemo(() => groupBurstRuns(photos, visible), [photos, visible]);
  const positions = useMemo(() => new Map(visible.map((index, k) => [index, k + 1])), [visible]);
  const [height, setHeight] = useState(lastSeen.height);
  const layout = useMemo(() => layoutStrip(runs, photos, height), [runs, photos, height]);
  const [range, setRange] = useState<[number, number]>(() => runsToDraw(layout, lastSeen.width, 0));

  // One stable callback for every thumbnail, so that a new handler from the host redraws none of them.
  const onPickRef = useRef(onPick);
  onPickRef.current = onPick;
  const pick = useCallback((index: number) => onPickRef.current(index), []);

  // The strip's width and scroll position as last seen, after a layout (its resize observer, its scroll
  // events): centring on a key works from them and reads no layout.
  const seen = useRef({ width: lastSeen.width, left: 0 });

  const drawRange = useCallback(() => {
    const { width, left } = seen.current;
    const next = runsToDraw(layout, width, left);
    setRange((previous) => (previous[0] === next[0] && previous[1] === next[1] ? previous : next));
  }, [layout]);

  // The edge fades and the runs drawn follow the scroll position, the strip's size and its contents.
  useLayoutEffect(() => {
    const wrap = wrapRef.current;
    const strip = stripRef.current;
    if (!wrap || !strip) return;
    const measureHeight = () => {
      lastSeen.height = stripHeight(wrap);
      setHeight(lastSeen.height);
    };
    measureHeight();
    const follow = () => {
      seen.current = { width: strip.clientWidth, left: strip.scrollLeft };
      if (seen.current.width > 0) lastSeen.width = seen.current.width;
      const fades = fadeMarks(strip.scrollLeft, strip.scrollWidth, strip.clientWidth);
      if (wrap.dataset.fadeL !== fades.left) wrap.dataset.fadeL = fades.left;
      if (wrap.dataset.fadeR !== fades.right) wrap.dataset.fadeR = fades.right;
      drawRange();
    };
    follow();
    strip.addEventListener("scroll", follow, { passive: true });
    const observer = new ResizeObserver(() => {
      measureHeight();
      follow();
    });
    observer.observe(strip);
    return () => {
      strip.removeEventListener("scroll", follow);
      observer.disconnect();
    };
  }, [drawRange]);

  // A mouse wheel turns the strip sideways; a mostly sideways gesture (a touchpad) scrolls it natively.
  useLayoutEffect(() => {
    const strip = stripRef.current;
    if (!strip) return;
    const onWheel = (event: WheelEvent) => {
      const delta = stripWheelDelta(event.deltaX, event.deltaY);
      if (delta === null) return;
      event.preventDefault();
      strip.scrollLeft += delta;
    };
    strip.addEventListener("wheel", onWheel, { passive: false });
    return () => strip.removeEventListener("wheel", onWheel);
  }, []);

  // The current thumbnail, centred in the frame that shows the new cursor: the position is worked out from
  // the strip's width seen last and written in that frame's animation callbacks, where the frame lays the
  // page out anyway (written here, it would have the page laid out once more, right after the commit).
  const centring = useRef<number | null>(null);
  useLayoutEffect(() => {
    const strip = stripRef.current;
    const thumb = layout.thumbs.get(cursor);
    if (!strip || !thumb) return;
    const left = centredScroll(thumb.left, thumb.width, seen.current.width, layout.width);
    if (Math.abs(left - seen.current.left) < 0.5) return;
    seen.current = { ...seen.current, left };
    drawRange();
    if (centring.current !== null) cancelAnimationFrame(centring.current);
    centring.current = requestAnimationFrame(() => {
      centring.current = null;
      strip.scrollLeft = left;
    });
  }, [cursor, layout, drawRange]);
  useEffect(() => () => void (centring.current !== null && cancelAnimationFrame(centring.current)), []);

  const [first, end] = [Math.min(range[0], runs.length), Math.min(range[1], runs.length)];
  const cursorAt = positions.get(cursor) ?? 0;
  return (
    <ShimmerContext.Provider value={shimmer}>
      <div className="strip-wrap" ref={wrapRef} data-fade-l="0" data-fade-r="0">
        <div className="strip" ref={stripRef} role="listbox" aria-label="Filmstrip" aria-orientation="horizontal">
          {runs.length === 0 ? (
            <div className="strip-empty">Nothing matches this filter.</div>
          ) : (
            <>
              {/* The runs before and after the drawn ones, each side as one space of their width. */}
              {first > 0 && (
                <div className="strip-space" style={{ width: layout.lefts[first]! - STRIP.padding - STRIP.gap }} />
              )}
              {runs.slice(first, end).map((run) => (
                <Run
                  key={runKey(run, photos)}
                  run={run}
                  photos={photos}
                  positions={positions}
                  // Only the runs that hold the old or the new cursor are drawn again when it moves.
                  cursor={holds(run, cursor) ? cursor : -1}
                  eager={near(run, positions, cursorAt)}
                  verdicts={verdicts}
                  onPick={pick}
                />
              ))}
              {end > first && (
                <div
                  className="strip-space"
                  style={{ width: layout.width - layout.lefts[end - 1]! - layout.widths[end - 1]! - STRIP.gap }}
                />
              )}
            </>
          )}
        </div>
        <div className="strip-fade l" aria-hidden="true" />
        <div className="strip-fade r" aria-hidden="true" />
      </div>
    </ShimmerContext.Provider>
  );
}

function holds(run: StripRun, index: number): boolean {
  return runIndices(run).includes(index);
}

/** Whether a run's thumbnails lie within LOAD_AROUND places of the current one's place `at`. */
function near(run: StripRun, positions: ReadonlyMap<number, number>, at: number): boolean {
  const indices = runIndices(run);
  const first = positions.get(indices[0]!) ?? 0;
  const last = positions.get(indices[indices.length - 1]!) ?? 0;
  return last >= at - LOAD_AROUND && first <= at + LOAD_AROUND;
}

function runKey(run: StripRun, photos: readonly Photo[]): string {
  return (run.kind === "burst" ? "b:" : "") + photoKey(photos[runIndices(run)[0]!]!);
}

interface RunProps {
  run: StripRun;
  photos: readonly Photo[];
  /** Photo index to its place among the visible photos, from 1. */
  positions: ReadonlyMap<number, number>;
  cursor: number;
  /** Its thumbnails load at once rather than as they come into view. */
  eager: boolean;
  verdicts: Verdicts;
  onPick: (index: number) => void;
}

const Run = memo(function Run({ run, photos, positions, cursor, eager, verdicts, onPick }: RunProps) {
  const thumb = (index: number) => {
    const photo = photos[index]!;
    return (
      <Thumb
        key={photoKey(photo)}
        photo={photo}
        index={index}
        position={positions.get(index) ?? 0}
        setSize={positions.size}
        current={index === cursor}
        eager={eager}
        verdict={verdicts[photo.id] ?? null}
        onPick={onPick}
      />
    );
  };
  if (run.kind === "single") return thumb(run.index);
  const title = `Burst ${run.group}: ${run.indices.length} frames`;
  return (
    <div className="burst" role="group" aria-label={title} data-tip={title}>
      <span className="burst-label" aria-hidden="true">
        <Icons.Layers />
        {run.indices.length}
      </span>
      {run.indices.map(thumb)}
    </div>
  );
}, sameRun);

/**
 * Every verdict brings a new map of verdicts: a run is drawn again only when one of its own photos' verdicts
 * changed, not each of the dozens drawn.
 */
function sameRun(before: RunProps, after: RunProps): boolean {
  if (
    before.run !== after.run ||
    before.photos !== after.photos ||
    before.positions !== after.positions ||
    before.cursor !== after.cursor ||
    before.eager !== after.eager ||
    before.onPick !== after.onPick
  ) {
    return false;
  }
  if (before.verdicts === after.verdicts) return true;
  return runIndices(after.run).every((index) => {
    const id = after.photos[index]!.id;
    return (before.verdicts[id] ?? null) === (after.verdicts[id] ?? null);
  });
}

interface ThumbProps {
  photo: Photo;
  index: number;
  position: number;
  setSize: number;
  current: boolean;
  eager: boolean;
  verdict: Verdict | null;
  onPick: (index: number) => void;
}

const Thumb = memo(function Thumb({ photo, index, position, setSize, current, eager, verdict, onPick }: ThumbProps) {
  const FlagIcon = photo.flag ? FLAG_ICONS[photo.flag] : null;
  const thumbRef = useRef<HTMLButtonElement>(null);
  const imgRef = useRef<HTMLImageElement>(null);
  const shimmer = useContext(ShimmerContext);
  // A thumbnail scrolled far away lets go of its picture at once; a removed element would hold it until
  // the garbage collector comes by, and with it the decoded pixels of every thumbnail ever drawn.
  useEffect(() => {
    const img = imgRef.current;
    return () => img?.removeAttribute("src");
  }, []);
  useEffect(() => {
    const thumb = thumbRef.current;
    if (!shimmer || !thumb || imgRef.current?.classList.contains("is-loaded")) return;
    shimmer.watch(thumb);
    return () => shimmer.unwatch(thumb);
  }, [shimmer]);
  return (
    <button
      ref={thumbRef}
      type="button"
      role="option"
      aria-selected={current}
      aria-current={current ? "true" : undefined}
      aria-label={verdict ? `${photo.name}, ${verdict}` : photo.name}
      aria-posinset={position}
      aria-setsize={setSize}
      tabIndex={-1}
      className={"thumb" + (current ? " current" : "") + (verdict ? " " + verdict : "")}
      style={{ aspectRatio: aspectOf(photo) } as CSSProperties}
      data-index={index}
      data-tip={photo.flag ? `${photo.name} (${FLAG_LABELS[photo.flag]})` : photo.name}
      onClick={() => onPick(index)}
    >
      <img
        ref={imgRef}
        // Lazy before the address: an image given its address first starts loading at once.
        loading={eager ? "eager" : "lazy"}
        decoding="async"
        src={photo.thumbUrl}
        alt=""
        draggable={false}
        // Straight on the element: thousands of loads need no redraw.
        onLoad={(event) => event.currentTarget.classList.add("is-loaded")}
      />
      <span className="shimmer" aria-hidden="true" />
      {verdict && <span className={"vmark " + verdict}>{verdict === "keep" ? <Icons.Check /> : <Icons.X />}</span>}
      {FlagIcon && (
        <span className={"fdot " + photo.flag}>
          <FlagIcon />
        </span>
      )}
    </button>
  );
});
