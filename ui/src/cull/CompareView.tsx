// The frames of one burst side by side, in place of the viewer, each with its sharpness against the
// sharpest once a suggestion pass has ranked them. The cull view decides when it shows and takes its keys.
import { useMemo, type CSSProperties } from "react";

import { rankSharpness, type Frame } from "./bursts";
import type { Verdicts } from "./cullSession";
import { aspectOf } from "./geometry";
import { photoKey } from "./photoKey";
import { Icons } from "../frame/icons";
import "./cull.css";

export interface CompareViewProps {
  /** Every photo of the compared group, in list order. */
  frames: readonly Frame[];
  cursor: number;
  verdicts: Verdicts;
  onPick: (index: number) => void;
  onOpen: (index: number) => void;
  /** With the photo id of the sharpest frame. */
  onResolve: (id: string) => void;
  onExit: () => void;
}

export function CompareView({ frames, cursor, verdicts, onPick, onOpen, onResolve, onExit }: CompareViewProps) {
  const ranking = useMemo(() => rankSharpness(frames.map((frame) => frame.photo.quality ?? 0)), [frames]);
  const sharpest = ranking.sharpest === null ? null : frames[ranking.sharpest]!;

  return (
    <div className="compare">
      <div className="compare-head">
        <div className="compare-title">
          <Icons.Layers />
          Burst of {frames.length}
        </div>
        <div className="compare-hint">
          <span className="kbd">←</span>
          <span className="kbd">→</span> move, <span className="kbd">1</span>
          <span className="kbd">2</span> judge, <span className="kbd">Esc</span> back
        </div>
        <div className="compare-actions">
          <span
            className="tip-host"
            data-tip={
              sharpest
                ? "Keep the sharpest frame and reject the others. One undo reverts it."
                : "Run Suggest throwaways first to rank sharpness"
            }
            data-kbd="K"
          >
            <button
              type="button"
              className="btn btn-sm btn-secondary"
              disabled={!sharpest}
              onClick={() => sharpest && onResolve(sharpest.photo.id)}
            >
              <Icons.Zap />
              Keep the sharpest
            </button>
          </span>
          <button
            type="button"
            className="btn btn-sm btn-icon btn-ghost"
            aria-label="Back to the single frame"
            data-tip="Back to the single frame"
            data-kbd="Esc"
            onClick={onExit}
          >
            <Icons.X />
          </button>
        </div>
      </div>
      <div
        className="compare-grid"
        role="listbox"
        aria-label="Frames in this burst"
        style={{ "--n": Math.min(frames.length, 4) } as CSSProperties}
      >
        {frames.map(({ photo, index }, k) => {
          const verdict = verdicts[photo.id] ?? null;
          const isSharpest = k === ranking.sharpest;
          const label = ranking.labels[k];
          return (
            <div
              key={photoKey(photo)}
              role="option"
              aria-selected={index === cursor}
              aria-label={photo.name + (verdict ? `, ${verdict}` : "") + (isSharpest ? ", sharpest" : "")}
              tabIndex={-1}
              className={"compare-cell" + (index === cursor ? " is-current" : "") + (verdict ? " " + verdict : "")}
              onClick={() => onPick(index)}
              onDoubleClick={() => onOpen(index)}
            >
              <div className="compare-img">
                <div className="compare-pic" style={{ "--aspect": aspectOf(photo) } as CSSProperties}>
                  <img
                    src={photo.displayUrl}
                    alt=""
                    decoding="async"
                    draggable={false}
                    // The frame takes the picture's own shape once it has loaded: the listed one may be a guess.
                    onLoad={({ currentTarget: img }) =>
                      img.naturalHeight > 0 &&
                      img.parentElement?.style.setProperty("--aspect", String(img.naturalWidth / img.naturalHeight))
                    }
                  />
                  {verdict && (
                    <span className={"vmark " + verdict}>{verdict === "keep" ? <Icons.Check /> : <Icons.X />}</span>
                  )}
                </div>
              </div>
              <div className="compare-meta">
                <span className="compare-name num">{photo.name}</span>
                {label && (
                  <span className={"compare-sharp num" + (isSharpest ? " is-top" : "")}>
                    {isSharpest && <Icons.Zap />}
                    {label}
                  </span>
                )}
              </div>
            </div>
          );
        })}
      </div>
    </div>
  );
}
