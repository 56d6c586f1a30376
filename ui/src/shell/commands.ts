// Every native command of the application with its arguments and its result, and every native event with
// its payload, in one typed map. The page calls commands only through invokeCommand and subscribes to
// events only through listenEvent; both check what comes back against the map, so a caller never works on
// a value of a type it merely hopes for.
import { invoke as bridgeInvoke, inDesktopShell, NOT_IN_SHELL, paintedOnCpu, shellBridge, type ShellEvent } from "./core";
import {
  boolean,
  decodeAnswer,
  integer,
  listOf,
  nothing,
  nullable,
  number,
  oneOf,
  pair,
  record,
  text,
  type Decoder,
} from "./decode";

export { inDesktopShell, NOT_IN_SHELL, paintedOnCpu };

/** One gallery of the account. */
export interface GalleryEntry {
  id: string;
  name: string;
}

/** The device as the service knows it. */
export interface DeviceStatus {
  label: string | null;
  gallery: string | null;
}

/** The folder watcher's settings. */
export interface UploaderConfig {
  server: string;
  key: string;
  folder: string;
}

export type Flag = "soft" | "eyes_closed" | "exposure" | "duplicate";

/** One photo of an opened folder, as the native side lists it. */
export interface NativePhoto {
  id: string;
  name: string;
  thumbUrl: string;
  displayUrl: string;
  /** Width divided by height as displayed; null when unknown. */
  aspect: number | null;
  flag: Flag | null;
  group: number | null;
  quality: number | null;
  camera: string | null;
  error: string | null;
}

/** One photo's result of the suggestion pass. */
export interface CullResult {
  id: string;
  flag: Flag | null;
  group: number | null;
  quality: number | null;
}

/** The device key kept between runs. `protected` is false when it lasts for this run only. */
export interface KeptKey {
  key: string | null;
  protected: boolean;
}

export interface SendProgress {
  done: number;
  total: number;
  name: string;
  error: string | null;
}

export interface UploadEvent {
  /** The photo's full path. */
  id: string;
  name: string;
  status: "start" | "done" | "error";
  message: string;
}

const flag = nullable(oneOf("soft", "eyes_closed", "exposure", "duplicate"));

const nativePhoto = record<NativePhoto>({
  id: text,
  name: text,
  thumbUrl: text,
  displayUrl: text,
  aspect: nullable(number),
  flag,
  group: nullable(integer),
  quality: nullable(number),
  camera: nullable(text),
  error: nullable(text),
});

const cullResult = record<CullResult>({ id: text, flag, group: nullable(integer), quality: nullable(number) });

interface Command<Args, Result> {
  args: Args;
  result: Result;
}

type ServerAndKey = { server: string; key: string };
type NoArgs = Record<string, never>;

/** Arguments and result of every command. */
export interface Commands {
  sign_in: Command<{ server: string }, string>;
  open_url: Command<{ url: string }, null>;
  device_status: Command<ServerAndKey, DeviceStatus>;
  rename_device: Command<ServerAndKey & { label: string }, null>;
  set_gallery: Command<ServerAndKey & { galleryId: string }, null>;
  list_galleries: Command<ServerAndKey, GalleryEntry[]>;
  sign_out: Command<ServerAndKey, null>;
  start_uploader: Command<{ config: UploaderConfig }, null>;
  stop_uploader: Command<NoArgs, null>;
  cull_open_folder: Command<{ path: string }, NativePhoto[]>;
  cull_focus: Command<{ index: number }, null>;
  cull_run: Command<NoArgs, CullResult[]>;
  /** The result is the number of uploads that failed. */
  cull_send_keepers: Command<ServerAndKey & { ids: number[] }, number>;
  read_device_key: Command<NoArgs, KeptKey>;
  keep_device_key: Command<{ key: string }, { protected: boolean }>;
  delete_device_key: Command<NoArgs, null>;
}

export type CommandName = keyof Commands;
export type CommandArgs<K extends CommandName> = Commands[K]["args"];
export type CommandResult<K extends CommandName> = Commands[K]["result"];

const results: { [K in CommandName]: Decoder<CommandResult<K>> } = {
  sign_in: text,
  open_url: nothing,
  device_status: record<DeviceStatus>({ label: nullable(text), gallery: nullable(text) }),
  rename_device: nothing,
  set_gallery: nothing,
  list_galleries: listOf(record<GalleryEntry>({ id: text, name: text })),
  sign_out: nothing,
  start_uploader: nothing,
  stop_uploader: nothing,
  cull_open_folder: listOf(nativePhoto),
  cull_focus: nothing,
  cull_run: listOf(cullResult),
  cull_send_keepers: integer,
  read_device_key: record<KeptKey>({ key: nullable(text), protected: boolean }),
  keep_device_key: record<{ protected: boolean }>({ protected: boolean }),
  delete_device_key: nothing,
};

/** Payload of every native event. */
export interface NativeEvents {
  /** [done, total] of the suggestion pass. */
  "cull-progress": [number, number];
  "send-progress": SendProgress;
  upload: UploadEvent;
}

export type EventName = keyof NativeEvents;

const payloads: { [K in EventName]: Decoder<NativeEvents[K]> } = {
  "cull-progress": pair,
  "send-progress": record<SendProgress>({ done: integer, total: integer, name: text, error: nullable(text) }),
  upload: record<UploadEvent>({ id: text, name: text, status: oneOf("start", "done", "error"), message: text }),
};

/** The untyped call of the bridge: a name and an argument object, a JSON answer or a plain-text rejection. */
export type RawInvoke = (cmd: string, args: Record<string, unknown>) => Promise<unknown>;

/** A typed command call. Rejects with the command's plain-text error. */
export type InvokeCommand = <K extends CommandName>(
  cmd: K,
  ...args: CommandArgs<K> extends NoArgs ? [args?: CommandArgs<K>] : [args: CommandArgs<K>]
) => Promise<CommandResult<K>>;

/** Checks a command's answer; a wrong shape rejects with a plain text that names the command. */
export function decodeResult<K extends CommandName>(cmd: K, value: unknown): CommandResult<K> {
  return decodeAnswer(cmd, results[cmd] as Decoder<CommandResult<K>>, value);
}

/** A typed command call over an untyped one (the bridge, or a test's fake bridge). */
export function createInvokeCommand(raw: RawInvoke): InvokeCommand {
  return ((cmd: CommandName, args?: Record<string, unknown>) =>
    raw(cmd, args ?? {}).then((value) => decodeResult(cmd, value))) as InvokeCommand;
}

/** Calls a native command. Outside the desktop application it rejects with NOT_IN_SHELL. */
export const invokeCommand: InvokeCommand = createInvokeCommand(bridgeInvoke);

export type Unlisten = () => void;

/**
 * Subscribes to a native event. The subscription is in place when the promise resolves, so the first event
 * emitted after that reaches the handler. A payload of the wrong shape is dropped and reported as an
 * uncaught error. The returned function ends the subscription (calling it again does nothing).
 */
export async function listenEvent<K extends EventName>(
  event: K,
  handler: (payload: NativeEvents[K]) => void,
): Promise<Unlisten> {
  const bridge = shellBridge();
  if (!bridge) throw NOT_IN_SHELL;
  const decode = payloads[event];
  const id = await bridge.listen(event, (delivery: ShellEvent<unknown>) => {
    let payload: NativeEvents[K];
    try {
      payload = decode(delivery.payload) as NativeEvents[K];
    } catch (error) {
      setTimeout(() => {
        throw error instanceof Error ? new Error(`${event}: ${error.message}`) : error;
      });
      return;
    }
    handler(payload);
  });
  let active = true;
  return () => {
    if (!active) return;
    active = false;
    bridge.unlisten(event, id).catch(() => {});
  };
}
