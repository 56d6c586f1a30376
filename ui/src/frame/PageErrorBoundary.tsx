// What the window shows when drawing the interface fails: instead of an empty window (which, undecorated,
// would not even have its buttons), a short message in the window's frame with the window buttons where
// the page draws its own, and a way back to the start screen, which draws the interface anew.
import { Component, type ErrorInfo, type ReactNode } from "react";

import { Icons } from "./icons";
import { drawsWindowControls, platformIs } from "./platform";
import { WindowControls } from "./WindowControls";
import { inDesktopShell } from "../shell/commands";
import { DRAG_REGION_ATTRIBUTE } from "../shell/window";

const dragRegion = { [DRAG_REGION_ATTRIBUTE]: "" };

export interface PageErrorBoundaryProps {
  children: ReactNode;
  /** Whether the page draws the window buttons; by default where the frame draws them. */
  windowControls?: boolean;
  /** Told of each failure (the console, by default). */
  onError?: (error: unknown, info: ErrorInfo) => void;
}

interface PageErrorState {
  failed: boolean;
}

export class PageErrorBoundary extends Component<PageErrorBoundaryProps, PageErrorState> {
  override state: PageErrorState = { failed: false };

  static getDerivedStateFromError(): PageErrorState {
    return { failed: true };
  }

  override componentDidCatch(error: unknown, info: ErrorInfo): void {
    (this.props.onError ?? ((e: unknown) => console.error(e)))(error, info);
  }

  override render(): ReactNode {
    if (!this.state.failed) return this.props.children;
    const controls = this.props.windowControls ?? drawsWindowControls(inDesktopShell, platformIs("Mac"));
    return (
      <div className="app is-empty page-error">
        <header className={`toolbar${controls ? " is-win" : ""}`} data-compact="0" {...dragRegion}>
          <div className="toolbar-start" {...dragRegion} />
          <div className="toolbar-center" {...dragRegion} />
          <div className="toolbar-end" {...dragRegion} />
          {controls ? <WindowControls /> : null}
        </header>
        <main className="page-error-body" role="alert">
          <span className="page-error-glyph" aria-hidden="true">
            <Icons.Alert width={28} height={28} />
          </span>
          <h1>Something went wrong</h1>
          <p>This screen ran into a problem it couldn’t recover from. Your photos on disk are untouched.</p>
          <button type="button" className="btn btn-primary" onClick={() => this.setState({ failed: false })}>
            Back to the start screen
          </button>
        </main>
      </div>
    );
  }
}
