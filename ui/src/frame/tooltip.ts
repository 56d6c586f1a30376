// The one tooltip layer's logic: which element's tip shows, when, and where. Elements ask for a tip with
// data-tip (the text) and data-kbd (a key hint). A tip shows 450 ms after the pointer comes to rest on its
// element, or at once when another tip was hidden less than 350 ms before (sliding along a row of
// buttons). It sits above its element when the element's centre is below 68 % of the window's height,
// else below, centred, and at least 8 px from both sides of the window.
import { createListeners } from "./listeners";

export const TIP_DELAY_MS = 450;
export const TIP_QUICK_FOLLOW_MS = 350;
export const TIP_ABOVE_BELOW = 0.68;
export const TIP_MARGIN = 8;

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface Tip {
  text: string;
  kbd: string | null;
  /** The element's horizontal centre. */
  x: number;
  /** Its top edge when above, else its bottom edge. */
  y: number;
  above: boolean;
  instant: boolean;
}

/** Where the tip of an element with this box goes in a window this high. */
export function placeTip(box: Box, windowHeight: number): { x: number; y: number; above: boolean } {
  const above = box.top + box.height / 2 > windowHeight * TIP_ABOVE_BELOW;
  return { x: box.left + box.width / 2, y: above ? box.top : box.top + box.height, above };
}

/** The tip's left edge: centred on x, kept 8 px inside the window. */
export function tipLeft(x: number, tipWidth: number, windowWidth: number): number {
  return Math.min(Math.max(TIP_MARGIN, x - tipWidth / 2), windowWidth - TIP_MARGIN - tipWidth);
}

export interface TipSource<E> {
  /** The element's text, key hint and box now; null when it asks for no tip (empty text). */
  describe(element: E): { text: string; kbd: string | null; box: Box } | null;
  windowHeight(): number;
}

export interface TipClock {
  now(): number;
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export interface TipController<E> {
  /** The pointer is over this tip element (the nearest with data-tip), or over none. */
  pointerOver(element: E | null): void;
  /** This element (with data-tip) took the keyboard focus and shows it. */
  focusVisible(element: E): void;
  /** Pointer left the page, a button or the wheel, a key, focus moved away, the window lost focus. */
  hide(): void;
  current(): Tip | null;
  subscribe(listener: () => void): () => void;
  dispose(): void;
}

export function createTipController<E>(source: TipSource<E>, clock: TipClock): TipController<E> {
  let target: E | null = null;
  let tip: Tip | null = null;
  let pending: unknown = null;
  let lastHide = -Infinity;
  const listeners = createListeners();

  const setTip = (next: Tip | null) => {
    if (next === tip) return;
    tip = next;
    listeners.notify();
  };
  const cancel = () => {
    if (pending !== null) clock.clearTimeout(pending);
    pending = null;
  };
  const show = (element: E, instant: boolean) => {
    cancel();
    if (element !== target) return;
    const about = source.describe(element);
    if (!about || !about.text) {
      setTip(null);
      return;
    }
    setTip({ text: about.text, kbd: about.kbd, ...placeTip(about.box, source.windowHeight()), instant });
  };
  const hide = () => {
    cancel();
    if (target !== null) lastHide = clock.now();
    target = null;
    setTip(null);
  };

  return {
    pointerOver(element) {
      if (element === null) {
        if (target !== null) hide();
        return;
      }
      if (element === target) return;
      if (target !== null) {
        lastHide = clock.now();
        setTip(null);
      }
      cancel();
      target = element;
      if (clock.now() - lastHide < TIP_QUICK_FOLLOW_MS) show(element, true);
      else pending = clock.setTimeout(() => show(element, false), TIP_DELAY_MS);
    },
    focusVisible(element) {
      cancel();
      target = element;
      show(element, true);
    },
    hide,
    current: () => tip,
    subscribe: listeners.subscribe,
    dispose: cancel,
  };
}
