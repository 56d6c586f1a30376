// The toast queue without React: at most three toasts on screen, each dismissed after its duration, and a
// dismissed toast kept 160 ms longer, marked leaving, for its leave animation. A toast on screen can be
// changed in place (an offer that becomes the work it offered).
import { createListeners } from "./listeners";

export type ToastTone = "info" | "success" | "error";

export interface ToastAction {
  label: string;
  onClick: () => void;
  /** The toast stays after the action, which changes it; by default it is dismissed. */
  keepOpen?: boolean;
}

export interface ToastOptions {
  title: string;
  description?: string;
  /** Default "info". */
  tone?: ToastTone;
  /** Milliseconds; 0 or less keeps the toast until dismissed. Default 7,000 with an action, else 4,200. */
  duration?: number;
  action?: ToastAction;
  /** Work the toast stands for is running: a spinner in place of the tone's icon. */
  busy?: boolean;
}

export interface ShownToast extends ToastOptions {
  id: number;
  tone: ToastTone;
  leaving: boolean;
}

export const TOAST_DURATION = 4200;
export const TOAST_DURATION_WITH_ACTION = 7000;
export const TOAST_LEAVE_MS = 160;
export const TOASTS_SHOWN = 3;

export interface Timers {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

const realTimers: Timers = {
  setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof globalThis.setTimeout>),
};

export interface ToastQueue {
  /** Shows a toast; returns its id. */
  toast(options: ToastOptions): number;
  /** Starts the toast's leave; an id no longer shown is left alone. */
  dismiss(id: number): void;
  /**
   * Shows other options in a toast on screen, in its place, its time counted again from now; false (and
   * nothing shown) when it is no longer on screen or already leaving.
   */
  update(id: number, options: ToastOptions): boolean;
  /** The toasts on screen, oldest first (the same list until the next change). */
  getSnapshot(): readonly ShownToast[];
  subscribe(listener: () => void): () => void;
  /** Cancels every timer (the provider went away). */
  dispose(): void;
}

export function createToastQueue(timers: Timers = realTimers): ToastQueue {
  let shown: readonly ShownToast[] = [];
  let nextId = 1;
  const dismissTimers = new Map<number, unknown>();
  const leaveTimers = new Map<number, unknown>();
  const listeners = createListeners();

  const change = (next: readonly ShownToast[]) => {
    shown = next;
    listeners.notify();
  };
  const forget = (id: number) => {
    for (const map of [dismissTimers, leaveTimers]) {
      if (map.has(id)) timers.clearTimeout(map.get(id));
      map.delete(id);
    }
  };

  const shownToast = (id: number, options: ToastOptions): ShownToast => {
    const duration = options.duration ?? (options.action ? TOAST_DURATION_WITH_ACTION : TOAST_DURATION);
    return { ...options, id, tone: options.tone ?? "info", duration, leaving: false };
  };
  const startTimer = (toast: ShownToast) => {
    const duration = toast.duration ?? 0;
    if (duration > 0) dismissTimers.set(toast.id, timers.setTimeout(() => queue.dismiss(toast.id), duration));
  };

  const queue: ToastQueue = {
    toast(options) {
      const toast = shownToast(nextId++, options);
      // The oldest beyond the last three goes at once, without its leave animation.
      const kept = shown.slice(-(TOASTS_SHOWN - 1));
      for (const dropped of shown.slice(0, shown.length - kept.length)) forget(dropped.id);
      change([...kept, toast]);
      startTimer(toast);
      return toast.id;
    },
    update(id, options) {
      const old = shown.find((t) => t.id === id);
      if (!old || old.leaving) return false;
      forget(id);
      const toast = shownToast(id, options);
      change(shown.map((t) => (t.id === id ? toast : t)));
      startTimer(toast);
      return true;
    },
    dismiss(id) {
      const toast = shown.find((t) => t.id === id);
      if (!toast || toast.leaving) return;
      if (dismissTimers.has(id)) timers.clearTimeout(dismissTimers.get(id));
      dismissTimers.delete(id);
      change(shown.map((t) => (t.id === id ? { ...t, leaving: true } : t)));
      leaveTimers.set(
        id,
        timers.setTimeout(() => {
          leaveTimers.delete(id);
          change(shown.filter((t) => t.id !== id));
        }, TOAST_LEAVE_MS),
      );
    },
    getSnapshot: () => shown,
    subscribe: listeners.subscribe,
    dispose() {
      for (const id of [...dismissTimers.keys(), ...leaveTimers.keys()]) forget(id);
    },
  };
  return queue;
}
