// The dialogs and menus of the page that are open, in the order they opened: the last one is on top, and it
// alone takes keys. One key listener on the window, in the capturing phase, hands each key to the topmost
// layer before any other handler of the page sees it; the layers under it see none, so that a key meant for a
// dialog never reaches one hidden behind it, and Escape closes the topmost first. Screens that act on plain
// keys (the culling keys) take none while anything is open. A menu closes when a dialog opens over it.

export interface Layer {
  /**
   * Each key pressed while this layer is the topmost one, before any other handler of the page. A key it
   * leaves alone goes on to its target as usual.
   */
  onKey?: (event: KeyboardEvent) => void;
  /** Another dialog or menu opened over this one (a menu closes then). */
  onCovered?: () => void;
}

/** Where the registry listens for keys. */
export type KeyTarget = Pick<Window, "addEventListener" | "removeEventListener">;

export interface ModalRegistry {
  /** Marks one dialog or menu open, on top of the others; the function it returns marks it closed (once). */
  open(layer?: Layer): () => void;
  /** True while any dialog or menu is open. */
  isOpen(): boolean;
  /** Hands a key to the topmost layer; the window's listener calls this. */
  key(event: KeyboardEvent): void;
  subscribe(listener: () => void): () => void;
  /** The number open now. */
  getSnapshot(): number;
}

const pageWindow = (): KeyTarget | null => (typeof window === "undefined" ? null : window);

export function createModalRegistry({ target = pageWindow() }: { target?: KeyTarget | null } = {}): ModalRegistry {
  const stack: Layer[] = [];
  const listeners = new Set<() => void>();
  const notify = () => {
    for (const listener of [...listeners]) listener();
  };
  const key = (event: KeyboardEvent) => stack.at(-1)?.onKey?.(event);
  const onKeyDown = (event: Event) => key(event as KeyboardEvent);

  return {
    open(layer = {}) {
      const entry: Layer = { ...layer };
      const covered = [...stack];
      stack.push(entry);
      if (stack.length === 1) target?.addEventListener("keydown", onKeyDown, true);
      notify();
      for (const below of covered) below.onCovered?.();
      let closed = false;
      return () => {
        if (closed) return;
        closed = true;
        stack.splice(stack.indexOf(entry), 1);
        if (stack.length === 0) target?.removeEventListener("keydown", onKeyDown, true);
        notify();
      };
    },
    isOpen: () => stack.length > 0,
    key,
    subscribe(listener) {
      const entry = () => listener();
      listeners.add(entry);
      return () => void listeners.delete(entry);
    },
    getSnapshot: () => stack.length,
  };
}

/**
 * A layer's key handler for the keys `test` accepts: their default action is prevented, nothing else of the
 * page sees them, and `act` runs.
 */
export function takeKeys(test: (event: KeyboardEvent) => boolean, act: () => void): (event: KeyboardEvent) => void {
  return (event) => {
    if (!test(event)) return;
    event.preventDefault();
    event.stopPropagation();
    event.stopImmediatePropagation();
    act();
  };
}

/** The page's registry. */
export const modalRegistry: ModalRegistry = createModalRegistry();
