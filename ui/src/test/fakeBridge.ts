// The one fake of the shell's bridge for the page's tests. It records, in order, every call and every
// subscription the page makes, answers calls as the test tells it (at once, later, or with a failure), and
// delivers events to the page's listeners.
//
//   const bridge = new FakeBridge().answer("device_status", { label: "Studio", gallery: null });
//   bridge.install();                      // window.__PICTRAIL__ (undo with vi.unstubAllGlobals)
//   const store = createAccountStore({ invoke: bridge.invokeCommand });
//   bridge.hold("sign_in");                // the next sign_in calls wait ...
//   bridge.settle("sign_in", "key-1");     // ... until the test answers the oldest of them
//   bridge.emit("upload", { ... });        // to every listener of "upload"
//   expect(bridge.log).toEqual([...]);     // what happened, in order
import { vi } from "vitest";

import {
  createInvokeCommand,
  type CommandArgs,
  type CommandName,
  type CommandResult,
  type EventName,
  type InvokeCommand,
  type NativeEvents,
} from "../shell/commands";
import type { ShellEvent } from "../shell/core";

export type BridgeEntry =
  | { kind: "invoke"; cmd: string; args: Record<string, unknown> }
  | { kind: "listen"; event: string; id: number }
  | { kind: "unlisten"; event: string; id: number };

type Answer = { ok: true; value: unknown } | { ok: false; error: string };
type Responder = (args: Record<string, unknown>) => unknown;

interface PendingCall {
  cmd: string;
  args: Record<string, unknown>;
  resolve(value: unknown): void;
  reject(error: string): void;
}

export class FakeBridge {
  readonly label = "main";
  readonly composited = true;
  /** Calls and subscriptions, in the order the page made them. */
  readonly log: BridgeEntry[] = [];
  private readonly answers = new Map<string, Answer | { ok: "fn"; fn: Responder }>();
  private readonly held = new Set<string>();
  private readonly pending: PendingCall[] = [];
  private readonly listeners = new Map<number, { event: string; handler: (event: ShellEvent<unknown>) => void }>();
  private nextId = 1;

  /** Answers every later call of cmd with value (or with what fn returns for the call's arguments). */
  answer<K extends CommandName>(cmd: K, value: CommandResult<K> | ((args: CommandArgs<K>) => CommandResult<K>)): this;
  answer(cmd: string, value: unknown): this;
  answer(cmd: string, value: unknown): this {
    this.answers.set(cmd, typeof value === "function" ? { ok: "fn", fn: value as Responder } : { ok: true, value });
    return this;
  }

  /** Fails every later call of cmd with the plain-text error. */
  fail(cmd: string, error: string): this {
    this.answers.set(cmd, { ok: false, error });
    return this;
  }

  /** Keeps later calls of cmd waiting until settle or reject answers them, oldest first. */
  hold(cmd: string): this {
    this.held.add(cmd);
    return this;
  }

  /** Stops holding cmd; calls already waiting keep waiting. */
  release(cmd: string): this {
    this.held.delete(cmd);
    return this;
  }

  /** The calls of cmd still waiting for an answer, oldest first. */
  waiting(cmd?: string): Array<{ cmd: string; args: Record<string, unknown> }> {
    return this.pending.filter((call) => cmd === undefined || call.cmd === cmd).map(({ cmd, args }) => ({ cmd, args }));
  }

  /** Answers the oldest waiting call of cmd. */
  settle(cmd: string, value: unknown = null): void {
    this.take(cmd).resolve(value);
  }

  /** Fails the oldest waiting call of cmd with the plain-text error. */
  reject(cmd: string, error: string): void {
    this.take(cmd).reject(error);
  }

  /** The bridge's invoke: answered as configured; a call nobody configured fails with a text saying so. */
  invoke = (cmd: string, args: Record<string, unknown> = {}): Promise<unknown> => {
    this.log.push({ kind: "invoke", cmd, args });
    if (this.held.has(cmd)) {
      return new Promise((resolve, reject) => this.pending.push({ cmd, args, resolve, reject }));
    }
    const answer = this.answers.get(cmd);
    if (!answer) return Promise.reject(`the fake bridge has no answer for ${cmd}`);
    if (answer.ok === "fn") {
      try {
        return Promise.resolve(answer.fn(args));
      } catch (error) {
        return Promise.reject(error instanceof Error ? error.message : String(error));
      }
    }
    return answer.ok ? Promise.resolve(structuredClone(answer.value)) : Promise.reject(answer.error);
  };

  /** The typed command call over this fake, for stores built in a test. */
  readonly invokeCommand: InvokeCommand = createInvokeCommand(this.invoke);

  listen = async (event: string, handler: (event: ShellEvent<unknown>) => void): Promise<number> => {
    const id = this.nextId++;
    this.listeners.set(id, { event, handler });
    this.log.push({ kind: "listen", event, id });
    return id;
  };

  unlisten = async (event: string, id: number): Promise<void> => {
    this.listeners.delete(id);
    this.log.push({ kind: "unlisten", event, id });
  };

  /** The shell's delivery function; tests use emit. */
  deliver = (event: string, payload: unknown): void => {
    for (const [id, entry] of [...this.listeners]) {
      if (entry.event === event) entry.handler({ event, id, payload });
    }
  };

  /** Sends a native event to every listener the page has for it. */
  emit<K extends EventName>(event: K, payload: NativeEvents[K]): void;
  emit(event: string, payload: unknown): void;
  emit(event: string, payload: unknown): void {
    this.deliver(event, payload);
  }

  /** Names of the events with at least one listener. */
  listened(): string[] {
    return [...new Set([...this.listeners.values()].map((entry) => entry.event))];
  }

  /** The commands called so far, in order. */
  calls(cmd?: string): Array<{ cmd: string; args: Record<string, unknown> }> {
    return this.log.flatMap((entry) =>
      entry.kind === "invoke" && (cmd === undefined || entry.cmd === cmd) ? [{ cmd: entry.cmd, args: entry.args }] : [],
    );
  }

  /** Puts this fake where the page's shell modules look for the bridge (window.__PICTRAIL__). */
  install(): this {
    const target = typeof window === "undefined" ? undefined : window;
    if (target) {
      Object.defineProperty(target, "__PICTRAIL__", { value: this, configurable: true, writable: true });
    } else {
      vi.stubGlobal("window", { __PICTRAIL__: this });
    }
    return this;
  }

  /** Takes the fake away again (a DOM test's window keeps no bridge). */
  uninstall(): void {
    if (typeof window !== "undefined" && (window as { __PICTRAIL__?: unknown }).__PICTRAIL__ === this) {
      delete (window as { __PICTRAIL__?: unknown }).__PICTRAIL__;
    }
  }

  private take(cmd: string): PendingCall {
    const index = this.pending.findIndex((call) => call.cmd === cmd);
    if (index < 0) throw new Error(`no call of ${cmd} is waiting`);
    return this.pending.splice(index, 1)[0]!;
  }
}
