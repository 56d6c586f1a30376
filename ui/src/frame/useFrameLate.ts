// A value drawn a frame after it changes. The web engine lays a frame out from a single place: changes in
// two parts of the window that each lay themselves out (the photo and the library pane, say) make it lay
// out and paint the whole window again. Given to a part the user is not looking at, such a value lets the
// photo reach the screen in a frame of its own, and that part follow in the next frame, painted by itself;
// a value late from a late one follows in the frame after that.
import { useLayoutEffect, useRef, useState } from "react";

import { afterPaint } from "./paint";

/**
 * `value` as it was before the last frame was painted: a change is given once the frame that paints it
 * elsewhere has been painted. Several changes before then are drawn once, the last of them. Where
 * `atOnce(shown, value)` holds, `value` is given at once (a change that must not show late, such as a new
 * list); with `late` false, always.
 */
export function useFrameLate<T>(value: T, atOnce: (shown: T, value: T) => boolean, late = true): T {
  const [shown, setShown] = useState(value);
  const latest = useRef(value);
  const pending = useRef(false);
  // In the commit, so that the wait is for the frame that paints this commit.
  useLayoutEffect(() => {
    latest.current = value;
    if (!late || Object.is(shown, value) || pending.current) return;
    pending.current = true;
    afterPaint(() => {
      pending.current = false;
      setShown(latest.current);
    });
  }, [value, shown, late]);
  return !late || atOnce(shown, value) ? value : shown;
}
