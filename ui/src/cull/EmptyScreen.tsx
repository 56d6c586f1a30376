// The screen with no folder open: a drop zone with the button that chooses a folder, and the recent folders.
import { recentMeta } from "./labels";
import type { RecentFolderSummary } from "./recentFolders";
import { Icons } from "../frame/icons";
import "./screens.css";

export interface EmptyScreenProps {
  busy: boolean;
  dragging: boolean;
  canDrop: boolean;
  recent?: readonly RecentFolderSummary[];
  onImport: () => void;
  onOpenRecent: (path: string) => void;
  onForget: (path: string) => void;
}

export function EmptyScreen({ busy, dragging, canDrop, recent = [], onImport, onOpenRecent, onForget }: EmptyScreenProps) {
  return (
    <div className="empty-wrap">
      <div className={"empty" + (dragging ? " is-dragging" : "")}>
        <div className="empty-glyph" aria-hidden="true">
          <Icons.Images width={28} height={28} />
        </div>
        <h1>Cull your shoot</h1>
        <p className="empty-line">Point Pictrail at a folder of RAWs or JPEGs and cull it at keyboard speed.</p>
        <button type="button" className="btn btn-primary btn-lg" disabled={busy} onClick={onImport}>
          <Icons.FolderOpen />
          Choose a folder
        </button>
        <p className="empty-hint">{canDrop ? "or drop a folder anywhere in this window" : "Photos stay on your machine."}</p>
      </div>
      {recent.length > 0 && (
        <section className="recent" aria-label="Recent folders">
          <h2 className="section-label">Recent</h2>
          {recent.map((folder) => (
            <div key={folder.path} className="recent-item">
              <button
                type="button"
                className="recent-row"
                data-tip={folder.path}
                disabled={busy}
                onClick={() => onOpenRecent(folder.path)}
              >
                <Icons.Folder className="recent-icon" />
                <span className="recent-text">
                  <span className="recent-name">{folder.name}</span>
                  <span className="recent-meta num">{recentMeta(folder)}</span>
                </span>
                <Icons.ChevronRight className="recent-chevron" />
              </button>
              <button
                type="button"
                className="recent-x btn btn-sm btn-icon btn-ghost"
                data-tip="Remove from recent (files on disk untouched)"
                aria-label={`Remove ${folder.name} from recent`}
                onClick={() => onForget(folder.path)}
              >
                <Icons.X />
              </button>
            </div>
          ))}
        </section>
      )}
    </div>
  );
}
