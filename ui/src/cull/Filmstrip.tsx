// The thumbnail strip under the viewer: every visible photo, bursts framed together, the current one kept in
// the middle. Thousands of thumbnails: each is drawn again only when its own inputs change, images load
// lazily, and the browser skips the rendering of those off screen.
import { memo, useCallback, useLayoutEffect, useMemo, useRef, type CSSProperties } from "react";

import { groupBurstRuns, type StripRun } from "./bursts";
import type { Verdict, Verdicts } from "./cullSession";
import { FLAG_LABELS } from "./flags";
import { aspectOf, fadeMarks, stripWheelDelta } from "./geometry";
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

export function Filmstrip({ photos, visible, cursor, verdicts, onPick }: FilmstripProps) {
  const wrapRef = useRef<HTMLDivElement>(null);
  const stripRef = useRef<HTMLDivElement>(null);
  const runs = useMemo(() => groupBurstRuns(photos, visible), [photos, visible]);

  // One stable callback for every thumbnail, so that a new handler from the host redraws none of them.
  const onPickRef = useRef(onPick);
  onPickRef.current = onPick;
  const pick = useCallback((index: number) => onPickRef.current(index), []);

  // The edge fades follow the scroll position, the strip's size and its contents.
  useLayoutEffect(() => {
    const wrap = wrapRef.current;
    const strip = stripRef.current;
    if (!wrap || !strip) return;
    const mark = () => {
      const fades = fadeMarks(strip.scrollLeft, strip.scrollWidth, strip.clientWidth);
      if (wrap.dataset.fadeL !== fades.left) wrap.dataset.fadeL = fades.left;
      if (wrap.dataset.fadeR !== fades.right) wrap.dataset.fadeR = fades.right;
    };
    mark();
    strip.addEventListener("scroll", mark, { passive: true });
    const observer = new ResizeObserver(mark);
    observer.observe(strip);
    return () => {
      strip.removeEventListener("scroll", mark);
      observer.disconnect();
    };
  }, [runs]);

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

  // The current thumbnail, centred at once.
  useLayoutEffect(() => {
    const thumb = stripRef.current?.querySelector<HTMLElement>(`[data-index="${cursor}"]`);
    thumb?.scrollIntoView({ behavior: "instant", inline: "center", block: "nearest" });
  }, [cursor, runs]);

  return (
    <div className="strip-wrap" ref={wrapRef} data-fade-l="0" data-fade-r="0">
      <div className="strip" ref={stripRef} role="listbox" aria-label="Filmstrip" aria-orientation="horizontal">
        {runs.length === 0 ? (
          <div className="strip-empty">Nothing matches this filter.</div>
        ) : (
          runs.map((run) => <Run key={runKey(run, photos)} run={run} photos={photos} cursor={cursor} verdicts={verdicts} onPick={pick} />)
        )}
      </div>
      <div className="strip-fade l" aria-hidden="true" />
      <div className="strip-fade r" aria-hidden="true" />
    </div>
  );
}

function runKey(run: StripRun, photos: readonly Photo[]): string {
  const first = run.kind === "single" ? run.index : run.indices[0]!;
  return (run.kind === "burst" ? "b:" : "") + photos[first]!.thumbUrl;
}

function Run({
  run,
  photos,
  cursor,
  verdicts,
  onPick,
}: {
  run: StripRun;
  photos: readonly Photo[];
  cursor: number;
  verdicts: Verdicts;
  onPick: (index: number) => void;
}) {
  const thumb = (index: number) => {
    const photo = photos[index]!;
    return (
      // Keyed by address: a thumbnail element never shows the picture of another folder's photo.
      <Thumb key={photo.thumbUrl} photo={photo} index={index} current={index === cursor} verdict={verdicts[photo.id] ?? null} onPick={onPick} />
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
}

interface ThumbProps {
  photo: Photo;
  index: number;
  current: boolean;
  verdict: Verdict | null;
  onPick: (index: number) => void;
}

const Thumb = memo(function Thumb({ photo, index, current, verdict, onPick }: ThumbProps) {
  const FlagIcon = photo.flag ? FLAG_ICONS[photo.flag] : null;
  return (
    <button
      type="button"
      role="option"
      aria-selected={current}
      aria-current={current ? "true" : undefined}
      aria-label={verdict ? `${photo.name}, ${verdict}` : photo.name}
      tabIndex={-1}
      className={"thumb" + (current ? " current" : "") + (verdict ? " " + verdict : "")}
      style={{ aspectRatio: aspectOf(photo) } as CSSProperties}
      data-index={index}
      data-tip={photo.flag ? `${photo.name} (${FLAG_LABELS[photo.flag]})` : photo.name}
      onClick={() => onPick(index)}
    >
      <img
        // Lazy before the address: an image given its address first starts loading at once.
        loading="lazy"
        decoding="async"
        src={photo.thumbUrl}
        alt=""
        draggable={false}
        // Straight on the element: thousands of loads need no redraw.
        onLoad={(event) => event.currentTarget.classList.add("is-loaded")}
      />
      {verdict && <span className={"vmark " + verdict}>{verdict === "keep" ? <Icons.Check /> : <Icons.X />}</span>}
      {FlagIcon && (
        <span className={"fdot " + photo.flag}>
          <FlagIcon />
        </span>
      )}
    </button>
  );
});
