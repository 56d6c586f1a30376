// Ending and restarting the application.
import { invoke } from "./core";

export function exit(code = 0): Promise<void> {
  return invoke("process:exit", { code });
}

/** Starts the application again (after an update has been installed). */
export function relaunch(): Promise<void> {
  return invoke("process:restart");
}
