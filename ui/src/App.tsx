// The interface's root: the frame every screen stands in. The culling and Auto-upload views render in the
// mode hosts.
import { useState } from "react";

import { AccountControl } from "./account/AccountControl";
import { ModeTabs, type Mode } from "./frame/ModeSwitch";
import { ToastProvider } from "./frame/Toaster";
import { Toolbar } from "./frame/Toolbar";
import { TooltipLayer } from "./frame/TooltipLayer";

export function App() {
  const [mode, setMode] = useState<Mode>("cull");
  const account = <AccountControl onSettings={() => {}} />;
  const end = (
    <>
      <ModeTabs mode={mode} onMode={setMode} />
      <span className="tb-sep" />
      {account}
    </>
  );
  return (
    <ToastProvider>
      <div className="mode-host">
        <div className="app is-empty">
          <Toolbar end={end} />
          <main className="app-body" />
        </div>
      </div>
      <TooltipLayer />
    </ToastProvider>
  );
}
