// Native events ("cull-progress", "send-progress", "upload", and the shell's own window events).
import { NOT_IN_SHELL, invoke, shellBridge, type ShellEvent } from "./core";

export type { ShellEvent } from "./core";
export type UnlistenFn = () => void;
export type EventCallback<T> = (event: ShellEvent<T>) => void;

/**
 * Subscribes to a native event. The subscription is in place when the promise resolves, so an event
 * emitted after that reaches the handler. The returned function ends it.
 */
export async function listen<T>(event: string, handler: EventCallback<T>): Promise<UnlistenFn> {
  const bridge = shellBridge();
  if (!bridge) throw NOT_IN_SHELL;
  const id = await bridge.listen(event, handler as EventCallback<unknown>);
  let active = true;
  return () => {
    if (!active) return;
    active = false;
    bridge.unlisten(event, id).catch(() => {});
  };
}

/** As listen, for the first delivery only. */
export async function once<T>(event: string, handler: EventCallback<T>): Promise<UnlistenFn> {
  let unlisten: UnlistenFn = () => {};
  unlisten = await listen<T>(event, (delivery) => {
    unlisten();
    handler(delivery);
  });
  return unlisten;
}

/** Sends an event to every listener of the application. */
export function emit(event: string, payload?: unknown): Promise<void> {
  return invoke("event:emit", { event, payload: payload ?? null });
}

/** Sends an event to the listeners of one window ("main"). */
export function emitTo(target: string, event: string, payload?: unknown): Promise<void> {
  return invoke("event:emit_to", { target, event, payload: payload ?? null });
}
