// Switching between the two modes: an icon button and a pair of tabs.
import { Icons } from "./icons";

export type Mode = "cull" | "upload";

export interface ModeProps {
  mode: Mode;
  onMode: (mode: Mode) => void;
}

export function ModeSwitchButton({ mode, onMode }: ModeProps) {
  const label = mode === "cull" ? "Switch to Auto-upload" : "Back to Cull & send";
  return (
    <button
      type="button"
      className="btn btn-icon btn-ghost is-muted"
      aria-label={label}
      data-tip={label}
      onClick={() => onMode(mode === "cull" ? "upload" : "cull")}
    >
      <span className="ic-swap">
        <Icons.FolderSync className={mode === "cull" ? "is-in" : "is-out"} />
        <Icons.Images className={mode === "cull" ? "is-out" : "is-in"} />
      </span>
    </button>
  );
}

export function ModeTabs({ mode, onMode }: ModeProps) {
  const tab = (key: Mode, label: string, Icon: (typeof Icons)[keyof typeof Icons]) => (
    <button
      type="button"
      role="tab"
      aria-selected={mode === key}
      className={mode === key ? "is-on" : undefined}
      onClick={() => onMode(key)}
    >
      <Icon />
      <span className="label-opt">{label}</span>
    </button>
  );
  return (
    <div className="seg mode-tabs" role="tablist" aria-label="Mode">
      {tab("cull", "Cull", Icons.Images)}
      {tab("upload", "Auto-upload", Icons.FolderSync)}
    </div>
  );
}
