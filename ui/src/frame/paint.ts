// The page's frames: work to run once a frame has been painted. Animation-frame callbacks run before the
// frame's style, layout and paint; a message posted from one is handled after them.

/** Runs `fn` once the frame under way has been painted; called from an animation-frame callback. */
export function afterThisFrame(fn: () => void): void {
  if (typeof MessageChannel !== "function") return fn();
  const channel = new MessageChannel();
  channel.port1.onmessage = () => {
    channel.port1.close();
    fn();
  };
  channel.port2.postMessage(null);
}

/** Runs `fn` once the next frame has been painted; at once where the page has no frames. */
export function afterPaint(fn: () => void): void {
  if (typeof requestAnimationFrame !== "function") return fn();
  requestAnimationFrame(() => afterThisFrame(fn));
}
