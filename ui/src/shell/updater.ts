// The shell's updater: a check that yields nothing or an update, and the update's download and install.
import { invoke } from "./core";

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

/** The newer version, or null when this one is the latest. */
export async function check(): Promise<Update | null> {
  const info = await invoke<UpdateInfo | null>("updater:check");
  return info ? new Update(info) : null;
}
