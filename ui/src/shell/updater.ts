// The shell's updater: a check that yields nothing or an update, and the update's download and install.
// The check's answer is checked like a command's result before anything is made of it.
import { invoke } from "./core";
import { decodeAnswer, nullable, optional, record, text } from "./decode";

export interface UpdateInfo {
  version: string;
  currentVersion: string;
  date?: string;
  body?: string;
}

export class Update {
  readonly version: string;
  readonly currentVersion: string;
  readonly date: string | undefined;
  readonly body: string | undefined;

  constructor(info: UpdateInfo) {
    this.version = info.version;
    this.currentVersion = info.currentVersion;
    this.date = info.date;
    this.body = info.body;
  }

  download(): Promise<void> {
    return invoke("updater:download", { version: this.version });
  }
  install(): Promise<void> {
    return invoke("updater:install", { version: this.version });
  }
  /** Downloads, verifies the signature and installs; restart afterwards to run the new version. */
  downloadAndInstall(): Promise<void> {
    return invoke("updater:download_and_install", { version: this.version });
  }
}

const updateInfo = nullable(
  record<UpdateInfo>({ version: text, currentVersion: text, date: optional(text), body: optional(text) }),
);

/** The newer version, or null when this one is the latest. Rejects with a plain text, also for a malformed answer. */
export async function check(): Promise<Update | null> {
  const info = decodeAnswer("updater:check", updateInfo, await invoke("updater:check"));
  return info ? new Update(info) : null;
}
