// The library pane at the left: the recent folders with the open one's review statistics and save mark, and
// every file of the session as a list or as thumbnails.
import { memo, useCallback, useLayoutEffect, useRef, useState } from "react";

import type { CullCounts, Verdict, Verdicts } from "./cullSession";
import type { SaveState } from "./cullViewModel";
import { reviewedPercent } from "./labels";
import { listWindow, scrollToShow, type ListView } from "./listWindow";
import { photoKey } from "./photoKey";
import type { RecentFolder } from "./recentFolders";
import { FLAG_ICONS, Icons } from "../frame/icons";
import { modifierLabel } from "../frame/keys";
import { platformIs } from "../frame/platform";
import { prefsStore, type PrefsStore } from "../frame/prefs";
import { usePrefs } from "../frame/usePrefs";
import { DRAG_REGION_ATTRIBUTE } from "../shell/window";
import type { Photo } from "../sources/types";
import "./cull.css"; // its list's scrollbar, with the filmstrip's
import "./screens.css";

export interface LibraryPaneProps {
  open: boolean;
  bins: readonly RecentFolder[];
  activePath: string | null;
  saveState: SaveState;
  busy: boolean;
  counts: CullCounts;
  photos: readonly Photo[];
  verdicts: Verdicts;
  cursor: number;
  onToggle: () => void;
  onOpenBin: (entry: RecentFolder) => void;
  onRemoveBin: (path: string) => void;
  onAddFolder: () => void;
  onHelp: () => void;
  onPick: (index: number) => void;
  prefs?: PrefsStore;
}

/**
 * The file list's size as last seen: each folder opened draws the pane anew, and it starts from this, so that
 * its first frame draws the rows it shows (corrected after the commit if the window changed).
 */
let lastListSize = { height: 0, width: 0 };

export function LibraryPane({
  open,
  bins,
  activePath,
  saveState,
  busy,
  counts,
  photos,
  verdicts,
  cursor,
  onToggle,
  onOpenBin,
  onRemoveBin,
  onAddFolder,
  onHelp,
  onPick,
  prefs = prefsStore,
}: LibraryPaneProps) {
  const { paneView } = usePrefs(prefs);
  const thumbs = paneView === "thumbs";
  const tab = open ? undefined : -1;
  const listRef = useRef<HTMLDivElement>(null);

  // One stable callback for every file row, so that a new handler from the host redraws none of them.
  const onPickRef = useRef(onPick);
  onPickRef.current = onPick;
  const pick = useCallback((index: number) => onPickRef.current(index), []);

  // Only the files near the part shown are drawn: thousands of rows would be laid out again on every
  // change of one of them. Rows are of one height, measured once two of them are drawn. The rows drawn
  // move in blocks: following the cursor one row at a time draws the pane again only every block's rows.
  const columns = thumbs ? THUMB_COLUMNS : 1;
  const [stride, setStride] = useState({ list: LIST_ROW_STRIDE, thumbs: THUMB_ROW_STRIDE });
  const rowStride = thumbs ? stride.thumbs : stride.list;
  const blockHeight = LIST_BLOCK_ROWS * rowStride;
  // The view drawn for: its top at the start of its block. The scroll position last seen is kept apart.
  const [view, setView] = useState<ListView & { width: number }>(() => ({ top: 0, ...lastListSize }));
  const seenTop = useRef(0);
  const blockHeightRef = useRef(blockHeight);
  blockHeightRef.current = blockHeight;
  const shown = listWindow(
    { count: photos.length, columns, stride: rowStride },
    { top: view.top, height: view.height + blockHeight },
  );
  // The grid's gap lies between a space and the cells as between two rows of cells.
  const gap = thumbs ? THUMB_GAP : 0;

  /** Keeps the scroll position seen; draws again only when its block, the height or the width changes. */
  const seen = useCallback((top: number, height?: number, width?: number) => {
    seenTop.current = top;
    const block = blockHeightRef.current;
    const blockTop = block > 0 ? Math.floor(top / block) * block : top;
    if (height && width) lastListSize = { height, width };
    setView((previous) => {
      const next = { top: blockTop, height: height ?? previous.height, width: width ?? previous.width };
      return previous.top === next.top && previous.height === next.height && previous.width === next.width ? previous : next;
    });
  }, []);

  useLayoutEffect(() => {
    const list = listRef.current;
    if (!list) return;
    const follow = () => seen(list.scrollTop, list.clientHeight, list.clientWidth);
    follow();
    list.addEventListener("scroll", follow, { passive: true });
    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(follow) : null;
    observer?.observe(list);
    return () => {
      list.removeEventListener("scroll", follow);
      observer?.disconnect();
    };
  }, []);

  // Measured when the rows change their kind or the pane its width, not on every key: reading the layout
  // there would lay the page out once more before the frame does.
  const paneWidth = Math.round(view.width);
  useLayoutEffect(() => {
    const items = listRef.current?.querySelectorAll<HTMLElement>("[data-index]");
    if (!items || items.length <= columns) return;
    const measured = items[columns]!.getBoundingClientRect().top - items[0]!.getBoundingClientRect().top;
    if (measured > 0 && Math.abs(measured - rowStride) > 0.5) {
      setStride((previous) => ({ ...previous, [thumbs ? "thumbs" : "list"]: measured }));
    }
  }, [thumbs, columns, rowStride, paneWidth, photos.length > columns]);

  // The current file, brought into view by the least movement (from the scroll position last seen).
  useLayoutEffect(() => {
    const list = listRef.current;
    if (!list || cursor < 0 || cursor >= photos.length) return;
    const top = scrollToShow(cursor, { columns, stride: rowStride }, { top: seenTop.current, height: view.height });
    if (top === null) return;
    list.scrollTop = top;
    seen(top);
    // The cursor moves the list; the list's own scrolling does not bring the cursor back.
  }, [cursor, thumbs, photos, columns, rowStride]);

  const pct = reviewedPercent(counts);
  const saving = saveState === "saving";

  return (
    <aside className={"pane" + (open ? "" : " is-closed")} aria-hidden={open ? undefined : true}>
      <div className={"pane-strip" + (platformIs("Mac") ? " is-mac" : "")} {...{ [DRAG_REGION_ATTRIBUTE]: "" }}>
        <button
          type="button"
          className="btn btn-icon btn-ghost is-muted"
          aria-label="Hide the pane"
          data-tip="Hide the pane"
          data-kbd={`${modifierLabel()}\\`}
          tabIndex={tab}
          onClick={onToggle}
        >
          <Icons.PanelLeft />
        </button>
      </div>

      <section className="pane-section">
        <h2 className="pane-label">Folders</h2>
        {bins.map((bin) => {
          const isActive = bin.path === activePath;
          return (
            <div key={bin.path}>
              <div className={"pane-row" + (isActive ? " is-active" : "")}>
                <button
                  type="button"
                  className="pane-row-main"
                  data-tip={bin.path}
                  disabled={busy}
                  tabIndex={tab}
                  onClick={() => onOpenBin(bin)}
                >
                  <Icons.Folder />
                  <span className="pane-row-name">{bin.name}</span>
                  <span className="pane-row-meta num">{bin.count}</span>
                </button>
                {!isActive && (
                  <button
                    type="button"
                    className="pane-row-x"
                    data-tip="Remove from this list (files on disk untouched)"
                    aria-label={`Remove ${bin.name} from the list`}
                    tabIndex={tab}
                    onClick={() => onRemoveBin(bin.path)}
                  >
                    <Icons.X />
                  </button>
                )}
              </div>
              {isActive && (
                <div className="pane-stats num" data-tip="Reviewed / kept / rejected">
                  <span>Reviewed</span>
                  <span className="pane-stat-pct">{pct}%</span>
                  <span className="pane-stat keep">
                    <Icons.Check />
                    {counts.keep}
                  </span>
                  <span className="pane-stat reject">
                    <Icons.X />
                    {counts.reject}
                  </span>
                  {saveState !== "idle" && (
                    <span
                      className={"pane-save" + (saving ? " is-saving" : "")}
                      role="img"
                      aria-label={saving ? "Saving" : "Saved"}
                      data-tip={
                        saving
                          ? "Saving your progress on this computer"
                          : "Progress saved on this computer; it restores when the folder reopens"
                      }
                    >
                      <Icons.CheckCircle />
                    </span>
                  )}
                </div>
              )}
            </div>
          );
        })}
        <button type="button" className="pane-row pane-quiet" disabled={busy} tabIndex={tab} onClick={onAddFolder}>
          <Icons.FolderOpen />
          <span className="pane-row-name">Add a folder</span>
        </button>
      </section>

      <section className="pane-files">
        <div className="pane-files-head">
          <h2 className="pane-label">
            Files <span className="num">{photos.length}</span>
          </h2>
          <div className="pane-view" role="group" aria-label="File list view">
            <button
              type="button"
              className={thumbs ? undefined : "is-on"}
              aria-label="List view"
              aria-pressed={!thumbs}
              data-tip="List"
              tabIndex={tab}
              onClick={() => prefs.set({ paneView: "list" })}
            >
              <Icons.ListIcon />
            </button>
            <button
              type="button"
              className={thumbs ? "is-on" : undefined}
              aria-label="Thumbnail view"
              aria-pressed={thumbs}
              data-tip="Thumbnails"
              tabIndex={tab}
              onClick={() => prefs.set({ paneView: "thumbs" })}
            >
              <Icons.Grid />
            </button>
          </div>
        </div>
        <div
          ref={listRef}
          className={"pane-list" + (thumbs ? " is-thumbs" : "")}
          role="listbox"
          aria-label="Files"
        >
          {shown.before > 0 && <div className="pane-space" style={{ height: shown.before - gap }} aria-hidden="true" />}
          {photos.slice(shown.first, shown.end).map((photo, at) => (
            <FileEntry
              key={photoKey(photo)}
              photo={photo}
              index={shown.first + at}
              count={photos.length}
              active={shown.first + at === cursor}
              verdict={verdicts[photo.id] ?? null}
              thumbs={thumbs}
              onPick={pick}
            />
          ))}
          {shown.after > 0 && <div className="pane-space" style={{ height: shown.after - gap }} aria-hidden="true" />}
        </div>
      </section>

      <button type="button" className="pane-row pane-quiet pane-help" tabIndex={tab} onClick={onHelp}>
        <Icons.Keyboard />
        <span className="pane-row-name">Keyboard shortcuts</span>
        <span className="kbd">?</span>
      </button>
    </aside>
  );
}

/** Rows of the list and of the thumbnail grid before they are measured; the grid's columns and gap. */
const LIST_ROW_STRIDE = 26;
const THUMB_ROW_STRIDE = 80;
const THUMB_COLUMNS = 2;
const THUMB_GAP = 6;
/** Rows by which the rows drawn move as the list scrolls. */
const LIST_BLOCK_ROWS = 10;

interface FileEntryProps {
  photo: Photo;
  index: number;
  count: number;
  active: boolean;
  verdict: Verdict | null;
  thumbs: boolean;
  onPick: (index: number) => void;
}

const FileEntry = memo(function FileEntry({ photo, index, count, active, verdict, thumbs, onPick }: FileEntryProps) {
  const common = {
    type: "button" as const,
    role: "option",
    "aria-selected": active,
    "aria-posinset": index + 1,
    "aria-setsize": count,
    tabIndex: -1,
    "data-index": index,
    onClick: () => onPick(index),
  };
  if (thumbs) {
    return (
      <button
        {...common}
        className={"pane-cell" + (active ? " is-active" : "") + (verdict ? " " + verdict : "")}
        aria-label={verdict ? `${photo.name}, ${verdict}` : photo.name}
        data-tip={photo.name}
      >
        <img src={photo.thumbUrl} alt="" loading="lazy" decoding="async" draggable={false} />
        {verdict && <span className={"vdot " + verdict} aria-hidden="true" />}
      </button>
    );
  }
  const FlagIcon = photo.flag ? FLAG_ICONS[photo.flag] : null;
  return (
    <button
      {...common}
      className={"pane-row is-file" + (active ? " is-active" : "")}
      aria-label={verdict ? `${photo.name}, ${verdict}` : photo.name}
    >
      <span className="pane-file-name num" data-selectable="">
        {photo.name}
      </span>
      {FlagIcon && <FlagIcon className={"pane-flag " + photo.flag} />}
      <span className={"vdot" + (verdict ? " " + verdict : "")} aria-hidden="true" />
    </button>
  );
});
