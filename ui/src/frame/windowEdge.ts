// The undecorated window's edge: a line in the theme's border colour around the page, so that the window
// stands apart from a light window behind it (where a compositor runs, the shell adds a shadow outside
// it). A maximised window has no edge to show.
import type { ShellWindow } from "../shell/window";

/** On the root element while the edge is drawn; the style sheet draws it. */
export const WINDOW_EDGE_ATTRIBUTE = "data-window-edge";

/**
 * Marks `root` while the window is not maximised, read at once and again after every change of its size.
 * Returns the function that stops following; failures leave the mark as it was.
 */
export function followWindowEdge(win: Pick<ShellWindow, "isMaximized" | "onResized">, root: HTMLElement): () => void {
  let live = true;
  let unlisten: (() => void) | null = null;
  const read = () =>
    win
      .isMaximized()
      .then((maximized) => {
        if (live) root.toggleAttribute(WINDOW_EDGE_ATTRIBUTE, !maximized);
      })
      .catch(() => {});
  void read();
  win.onResized(() => void read()).then(
    (stop) => {
      if (live) unlisten = stop;
      else stop();
    },
    () => {},
  );
  return () => {
    live = false;
    unlisten?.();
  };
}
