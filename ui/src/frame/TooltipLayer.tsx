// The page's one tooltip layer: it follows the whole document and shows the tip of the element under the
// pointer or with the keyboard focus (data-tip, with data-kbd as its key hint).
import { useEffect, useLayoutEffect, useMemo, useRef, useSyncExternalStore } from "react";

import { createTipController, tipLeft } from "./tooltip";

const MODIFIERS = new Set(["Shift", "Meta", "Control", "Alt"]);

function showsKeyboardFocus(element: Element): boolean {
  try {
    return element.matches(":focus-visible");
  } catch {
    return false; // an engine without the selector
  }
}

function tipElement(target: EventTarget | null): Element | null {
  return target instanceof Element ? target.closest("[data-tip]") : null;
}

export function TooltipLayer() {
  const tips = useMemo(
    () =>
      createTipController<Element>(
        {
          describe(element) {
            const text = element.getAttribute("data-tip") ?? "";
            const r = element.getBoundingClientRect();
            return { text, kbd: element.getAttribute("data-kbd"), box: { left: r.left, top: r.top, width: r.width, height: r.height } };
          },
          windowHeight: () => window.innerHeight,
        },
        {
          now: () => performance.now(),
          setTimeout: (fn, ms) => window.setTimeout(fn, ms),
          clearTimeout: (handle) => window.clearTimeout(handle as number),
        },
      ),
    [],
  );
  const tip = useSyncExternalStore(tips.subscribe, tips.current, tips.current);
  const ref = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const over = (event: MouseEvent) => tips.pointerOver(tipElement(event.target));
    const out = (event: MouseEvent) => {
      if (event.relatedTarget === null) tips.hide(); // the pointer left the document
    };
    const key = (event: KeyboardEvent) => {
      if (!MODIFIERS.has(event.key)) tips.hide();
    };
    const focusIn = (event: FocusEvent) => {
      const element = tipElement(event.target);
      if (element && event.target instanceof Element && showsKeyboardFocus(event.target)) tips.focusVisible(element);
    };
    const hide = () => tips.hide();
    document.addEventListener("mouseover", over);
    document.addEventListener("mouseout", out);
    // In the capture phase, so the tip goes before the page's own handlers act on the press or key.
    window.addEventListener("mousedown", hide, true);
    window.addEventListener("wheel", hide, { capture: true, passive: true });
    window.addEventListener("keydown", key, true);
    document.addEventListener("focusin", focusIn);
    document.addEventListener("focusout", hide);
    window.addEventListener("blur", hide);
    return () => {
      document.removeEventListener("mouseover", over);
      document.removeEventListener("mouseout", out);
      window.removeEventListener("mousedown", hide, true);
      window.removeEventListener("wheel", hide, true);
      window.removeEventListener("keydown", key, true);
      document.removeEventListener("focusin", focusIn);
      document.removeEventListener("focusout", hide);
      window.removeEventListener("blur", hide);
      tips.dispose();
    };
  }, [tips]);

  // Laid out invisible first; then centred on its element within the window, and shown.
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element || !tip) return;
    element.style.left = `${tipLeft(tip.x, element.offsetWidth, document.documentElement.clientWidth)}px`;
    element.style.visibility = "visible";
  }, [tip]);

  if (!tip) return null;
  const className = `tip${tip.above ? " is-above" : ""}${tip.instant ? " is-instant" : ""}`;
  return (
    <div
      key={`${tip.x} ${tip.y} ${tip.text}`}
      ref={ref}
      className={className}
      role="tooltip"
      style={{ top: tip.y, left: 0, visibility: "hidden" }}
    >
      <span className="tip-text">{tip.text}</span>
      {tip.kbd ? <span className="kbd tip-kbd">{tip.kbd}</span> : null}
    </div>
  );
}
