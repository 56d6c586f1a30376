// The cull mode's toolbar: the pane's button while it is closed, the filter tabs, the suggestion and send
// buttons, then what the host adds (the mode switch and the account).
import type { ReactNode } from "react";

import type { CullCounts, CullProgress, Filter } from "./cullSession";
import { sendLabel, sendTip, suggestLabels, visibleFilterTabs } from "./labels";
import { Icons } from "../frame/icons";
import { modifierLabel } from "../frame/keys";
import { Spinner } from "../frame/Spinner";
import { Toolbar } from "../frame/Toolbar";
import "./screens.css";

export { FILTER_TABS } from "./labels";

export interface CullToolbarProps {
  paneOpen: boolean;
  counts: CullCounts;
  filter: Filter;
  cullStatus: CullProgress["status"];
  cullProgress: Pick<CullProgress, "done" | "total">;
  sending: { done: number; total: number } | null;
  trailing?: ReactNode;
  onTogglePane: () => void;
  onFilter: (filter: Filter) => void;
  onSuggest: () => void;
  onSend: () => void;
}

export function CullToolbar({
  paneOpen,
  counts,
  filter,
  cullStatus,
  cullProgress,
  sending,
  trailing,
  onTogglePane,
  onFilter,
  onSuggest,
  onSend,
}: CullToolbarProps) {
  const running = cullStatus === "running";
  const suggest = suggestLabels({ status: cullStatus, ...cullProgress });
  const send = sendLabel(counts.keep);

  const start = paneOpen ? null : (
    <button
      type="button"
      className="btn btn-ghost"
      aria-label="Show your folders"
      data-tip="Show your folders"
      data-kbd={`${modifierLabel()}\\`}
      onClick={onTogglePane}
    >
      <Icons.Folder />
    </button>
  );

  const center = (
    <div className="seg filters" role="tablist" aria-label="Filter" data-fit="">
      {visibleFilterTabs(counts, filter).map((tab) => (
        <button
          key={tab.key}
          type="button"
          role="tab"
          aria-selected={tab.key === filter}
          onClick={() => onFilter(tab.key)}
        >
          {tab.label}
          <span className="n num">{tab.count(counts)}</span>
        </button>
      ))}
    </div>
  );

  const end = (
    <>
      <button
        type="button"
        className="btn btn-secondary"
        disabled={running}
        data-tip="Flag soft, eyes-closed, clipped and duplicate frames. On your machine; nothing uploads."
        onClick={onSuggest}
      >
        {running ? <Spinner /> : <Icons.Scan />}
        <span className="label-opt-lg label-opt">{suggest.long}</span>
        <span className="label-short label-opt">{suggest.short}</span>
      </button>
      <span className="tip-host" data-tip={sendTip(counts.keep)}>
        <button
          type="button"
          className="btn btn-primary"
          aria-label={sending ? `Sending ${sending.done}/${sending.total}` : `Send${send.count}${send.noun}`}
          disabled={counts.keep === 0 || sending !== null}
          onClick={onSend}
        >
          {sending ? <Spinner /> : <Icons.Send />}
          {sending ? (
            <span className="label-opt">
              Sending {sending.done}/{sending.total}
            </span>
          ) : (
            <span className="label-opt">
              Send{send.count}
              <span className="label-opt-lg">{send.noun}</span>
            </span>
          )}
        </button>
      </span>
      {trailing}
    </>
  );

  return <Toolbar start={start} center={center} end={end} />;
}
