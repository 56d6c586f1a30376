// The window's toolbar: three slots (start, centre, end) that the screens fill, the window buttons where
// the page draws them, and the window drag region (a press on the bar itself moves the window, a double
// click maximises). Its compaction level is fitted before the first paint, on every change of its size,
// once the fonts have loaded and after every redraw of what it holds. A redraw is fitted in the next frame,
// before that frame is painted, and several redraws of one frame are fitted once: fitting reads the layout,
// and reading it right after a redraw would lay the whole page out once more than the frame does.
import { useEffect, useLayoutEffect, useRef, type ReactNode } from "react";

import { fitToolbar } from "./fit";
import { drawsWindowControls, platformIs } from "./platform";
import { WindowControls } from "./WindowControls";
import { inDesktopShell } from "../shell/commands";
import { DRAG_REGION_ATTRIBUTE } from "../shell/window";

const dragRegion = { [DRAG_REGION_ATTRIBUTE]: "" };

interface FrameFitter {
  /** Fits before the next frame is painted; more requests before then fit once. */
  request(): void;
  cancel(): void;
}

/** Runs `fit` once in the next frame's animation callbacks, or at once where there are no frames. */
function frameFitter(fit: () => void): FrameFitter {
  let frame: number | null = null;
  return {
    request() {
      if (typeof requestAnimationFrame !== "function") return fit();
      if (frame !== null) return;
      frame = requestAnimationFrame(() => {
        frame = null;
        fit();
      });
    },
    cancel() {
      if (frame !== null) cancelAnimationFrame(frame);
      frame = null;
    },
  };
}

export interface ToolbarProps {
  start?: ReactNode;
  center?: ReactNode;
  end?: ReactNode;
}

export function Toolbar({ start, center, end }: ToolbarProps) {
  const ref = useRef<HTMLElement>(null);
  const isMac = inDesktopShell && platformIs("Mac");
  const ownControls = drawsWindowControls(inDesktopShell, platformIs("Mac"));

  const fitter = useRef<FrameFitter | null>(null);

  // Before the first paint, then before the paint of the frame after every render of the toolbar.
  useLayoutEffect(() => {
    if (!ref.current) return;
    if (fitter.current) fitter.current.request();
    else fitToolbar(ref.current);
  });

  useEffect(() => {
    const toolbar = ref.current;
    if (!toolbar) return;
    const fit = () => fitToolbar(toolbar);
    const inFrame = frameFitter(fit);
    fitter.current = inFrame;
    // In the frame's own layout, after it: fitted at once.
    const resized = new ResizeObserver(fit);
    resized.observe(toolbar);
    // What the slots' own components draw (a label that changes, a button that appears) without the
    // toolbar drawing again. Attributes are left out: fitting sets one.
    const redrawn = new MutationObserver(inFrame.request);
    redrawn.observe(toolbar, { childList: true, subtree: true, characterData: true });
    let live = true;
    void document.fonts?.ready.then(() => live && fit());
    return () => {
      live = false;
      fitter.current = null;
      inFrame.cancel();
      resized.disconnect();
      redrawn.disconnect();
    };
  }, []);

  const className = `toolbar${isMac ? " is-mac" : ""}${ownControls ? " is-win" : ""}`;
  return (
    <header ref={ref} className={className} data-compact="0" {...dragRegion}>
      <div className="toolbar-start" {...dragRegion}>
        {start}
      </div>
      <div className="toolbar-center" {...dragRegion}>
        {center}
      </div>
      <div className="toolbar-end" {...dragRegion}>
        {end}
      </div>
      {ownControls ? <WindowControls /> : null}
    </header>
  );
}
