// A value drawn one frame after it changes. The web engine lays a frame out from a single place: changes
// in two parts of the window that each lay themselves out (the photo and the library pane, say) make it
// lay out and paint the whole window. Given to a part the user is not looking at, the value lets the photo
// reach the screen in a frame of its own, and that part follow in the next, painted by itself.
import { useEffect, useLayoutEffect, useRef, useState } from "react";

import { afterPaint } from "./paint";

/**
 * `value` as it was when the last frame was painted; the latest one once the frame that shows it has been
 * painted. Several changes within one frame are drawn once, the last of them. Where `atOnce(shown, value)`
 * holds, `value` is given at once (a change that must not show late, such as a new list).
 */
export function useFrameLate<T>(value: T, atOnce: (shown: T, value: T) => boolean): T {
  const [shown, setShown] = useState(value);
  const latest = useRef(value);
  const pending = useRef(false);
  useLayoutEffect(() => {
    latest.current = value;
  });
  useEffect(() => {
    if (Object.is(shown, value) || pending.current) return;
    pending.current = true;
    afterPaint(() => {
      pending.current = false;
      setShown(latest.current);
    });
  }, [value, shown]);
  return atOnce(shown, value) ? value : shown;
}
