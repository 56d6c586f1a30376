// The bar under the photo: the file and its camera, the position among the visible photos, the tools
// (undo, remove rejected, peek) and how much of the folder has been reviewed.
import type { CullCounts } from "./cullSession";
import { removeRejectedTip, reviewedPercent } from "./labels";
import { Icons } from "../frame/icons";
import type { Photo } from "../sources/types";
import "./screens.css";

export interface StatusBarProps {
  photo: Photo | null;
  position: number;
  visibleTotal: number;
  counts: CullCounts;
  zoom: boolean;
  canUndo: boolean;
  onUndo: () => void;
  onToggleZoom: () => void;
  onRemoveRejected: () => void;
}

export function StatusBar({ photo, position, visibleTotal, counts, zoom, canUndo, onUndo, onToggleZoom, onRemoveRejected }: StatusBarProps) {
  const reviewed = counts.total - counts.undecided;
  const pct = reviewedPercent(counts);
  const zoomLabel = zoom ? "Fit to window" : "Peek at 100%";
  const ZoomIcon = zoom ? Icons.ZoomOut : Icons.ZoomIn;
  return (
    <footer className="statusbar">
      <div className="sb-left">
        <span className="fname num" data-selectable="">
          {photo?.name ?? ""}
        </span>
        {photo?.camera ? <span className="camera">{photo.camera}</span> : null}
      </div>
      <div className="sb-center">
        <span className="pos num">
          {position} <span className="pos-slash">/</span> {visibleTotal}
        </span>
      </div>
      <div className="sb-right">
        <div className="sb-tools">
          <button
            type="button"
            className="btn btn-sm btn-icon btn-ghost"
            aria-label="Undo"
            data-tip="Undo last verdict"
            data-kbd="U"
            disabled={!canUndo}
            onClick={onUndo}
          >
            <Icons.Undo />
          </button>
          <span className="tip-host" data-tip={removeRejectedTip(counts.reject)}>
            <button
              type="button"
              className="btn btn-sm btn-icon btn-ghost sb-remove"
              aria-label="Remove rejected"
              disabled={counts.reject === 0}
              onClick={onRemoveRejected}
            >
              <Icons.Trash />
            </button>
          </span>
          <button
            type="button"
            className="btn btn-sm btn-icon btn-ghost"
            aria-label={zoomLabel}
            data-tip={zoomLabel}
            data-kbd="Z"
            onClick={onToggleZoom}
          >
            <ZoomIcon />
          </button>
        </div>
        <div className="progress" data-tip={`${reviewed} of ${counts.total} reviewed`}>
          <span className="progress-bar" aria-hidden="true">
            <span className="progress-fill" style={{ transform: `scaleX(${pct / 100})` }} />
          </span>
          <span className="progress-text num">{pct}% reviewed</span>
        </div>
      </div>
    </footer>
  );
}
