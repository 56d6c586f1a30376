// Which dialogs and menus of the page are open. Screens that act on plain keys (the culling keys) take none
// while any is, so that a key meant for a dialog, or pressed while a menu covers the window, never moves the
// cursor or changes a verdict behind it.

export interface ModalRegistry {
  /** Marks one dialog or menu open; the function it returns marks it closed again (once). */
  open(): () => void;
  /** True while any dialog or menu is open. */
  isOpen(): boolean;
  subscribe(listener: () => void): () => void;
  /** The number open now. */
  getSnapshot(): number;
}

export function createModalRegistry(): ModalRegistry {
  let count = 0;
  const listeners = new Set<() => void>();
  const change = (delta: number) => {
    count += delta;
    for (const listener of [...listeners]) listener();
  };
  return {
    open() {
      change(1);
      let closed = false;
      return () => {
        if (closed) return;
        closed = true;
        change(-1);
      };
    },
    isOpen: () => count > 0,
    subscribe(listener) {
      const entry = () => listener();
      listeners.add(entry);
      return () => void listeners.delete(entry);
    },
    getSnapshot: () => count,
  };
}

/** The page's registry. */
export const modalRegistry: ModalRegistry = createModalRegistry();
