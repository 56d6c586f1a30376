// The "Cull" mode's host. It stands in for the culling view until that is built: the frame's toolbar with
// the mode tabs and the account control, and an empty body. Its inputs are the culling view's.
import type { ReactNode } from "react";

import { ModeTabs, type ModeProps } from "../frame/ModeSwitch";
import { Toolbar } from "../frame/Toolbar";
import type { PhotoSource } from "../sources/types";

export interface CullViewProps extends ModeProps {
  source: PhotoSource;
  /** The account control, at the end of the toolbar. */
  account: ReactNode;
  /** True while the welcome tour is replayed over the view: it takes no keys. */
  suspended: boolean;
}

export function CullView({ mode, onMode, account }: CullViewProps) {
  const end = (
    <>
      <ModeTabs mode={mode} onMode={onMode} />
      <span className="tb-sep" />
      {account}
    </>
  );
  return (
    <div className="app is-empty">
      <Toolbar end={end} />
      <main className="app-body" />
    </div>
  );
}
