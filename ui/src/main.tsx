import { StrictMode } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";

import { App } from "./App";
import { createSource, revealWindow } from "./boot";
import { getMainWindow } from "./frame/mainWindow";
import { PageErrorBoundary } from "./frame/PageErrorBoundary";
import { followWindowEdge } from "./frame/windowEdge";
import { inDesktopShell } from "./shell/commands";
import "./style/tokens.css";
import "./style/base.css";
import "./style/layout.css";
import "./frame/frame.css";
import "./account/account.css";

const container = document.getElementById("root");
if (container) {
  void createSource().then((source) => {
    const root = createRoot(container);
    // Render synchronously, so that the window is shown only on a page that has content. WebKit runs no
    // animation frames while the window is hidden: waiting for one would wait for the 2 s reveal.
    flushSync(() => {
      root.render(
        <StrictMode>
          <PageErrorBoundary>
            <App source={source} />
          </PageErrorBoundary>
        </StrictMode>,
      );
    });
    if (inDesktopShell) setTimeout(() => void revealWindow(), 0);
    void getMainWindow().then((win) => win && followWindowEdge(win, document.documentElement));
  });
}
