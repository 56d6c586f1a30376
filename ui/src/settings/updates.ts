// The update flow, without React: the check 5,000 ms after the main view first shows (once per page life,
// silent when it fails), the check on demand from About, and the offer toast whose "Update now" downloads,
// verifies and installs the update, then restarts the application; while that runs, the offer toast says
// so, with the time after which the shell gives the download up. The shell's updater and process modules
// are loaded when first needed.
import { APP_VERSION, compareVersions } from "./version";
import { errorText } from "../frame/errorText";
import type { ToastOptions, ToastQueue } from "../frame/toasts";
import { inDesktopShell } from "../shell/commands";

/** Longest version the offer's title shows whole; a longer one (a build's long metadata) is cut. */
export const TITLE_VERSION_CHARS = 24;

/** The version as the offer's title shows it: at most TITLE_VERSION_CHARS characters, cut with "…". */
export function versionInTitle(version: string): string {
  const chars = [...version];
  return chars.length <= TITLE_VERSION_CHARS ? version : chars.slice(0, TITLE_VERSION_CHARS - 1).join("") + "…";
}

export const LAUNCH_CHECK_DELAY_MS = 5000;

/** How long the shell's updater lets a download run in all before it stops it. */
export const DOWNLOAD_TIME_LIMIT = "10 minutes";

/** The toast service's functions the flow uses. */
export type Toasts = Pick<ToastQueue, "toast" | "update" | "dismiss">;

/** What the flow needs of an update found by the shell's updater. */
export interface AvailableUpdate {
  version: string;
  currentVersion: string;
  downloadAndInstall(): Promise<void>;
}

export interface UpdateFlowDeps {
  inShell: boolean;
  loadUpdater: () => Promise<{ check(): Promise<AvailableUpdate | null> }>;
  loadProcess: () => Promise<{ relaunch(): Promise<void> }>;
  setTimeout: (fn: () => void, ms: number) => unknown;
}

export interface UpdateFlow {
  /** The launch-time check: inside the desktop application only, and only the first time in the page's life. */
  scheduleUpdateCheck(toasts: Toasts): void;
  /** The check of "Check now"; completes when the check and its toast are done. */
  checkForUpdatesNow(toasts: Toasts): Promise<void>;
  /** The sticky offer toast of an update; while its "Update now" runs, it shows the download running. */
  offerUpdate(update: AvailableUpdate, toasts: Toasts): void;
}

export function createUpdateFlow({ inShell, loadUpdater, loadProcess, setTimeout }: UpdateFlowDeps): UpdateFlow {
  let scheduled = false;
  // True from a press of "Update now" until it has failed: the launch check and "Check now" may both have
  // offered the same update, and a press on the second offer must not download and install it again.
  let updating = false;

  // The shell offers only newer versions; one that is not newer than the running one is not offered.
  const newer = (update: AvailableUpdate | null): update is AvailableUpdate =>
    update !== null && compareVersions(update.version, update.currentVersion) > 0;

  const offerUpdate = (update: AvailableUpdate, toasts: Toasts) => {
    const offer: ToastOptions = {
      title: `Pictrail ${versionInTitle(update.version)} is available`,
      description: "Installs in the background, then restarts.",
      tone: "info",
      duration: 0,
      action: { label: "Update now", keepOpen: true, onClick: () => install() },
    };
    const id = toasts.toast(offer);
    const install = () => {
      if (updating) {
        toasts.dismiss(id); // another offer's press has it on its way already
        return;
      }
      updating = true;
      toasts.update(id, {
        title: offer.title,
        description: `Downloading… It stops if it takes longer than ${DOWNLOAD_TIME_LIMIT}.`,
        tone: "info",
        duration: 0,
        busy: true,
      });
      void (async () => {
        try {
          await update.downloadAndInstall();
          await (await loadProcess()).relaunch();
        } catch (error) {
          updating = false;
          toasts.update(id, offer); // offered again, unless it was dismissed meanwhile
          toasts.toast({ title: "Update didn’t complete", description: errorText(error), tone: "error" });
        }
      })();
    };
  };

  return {
    scheduleUpdateCheck(toasts) {
      if (!inShell || scheduled) return;
      scheduled = true;
      setTimeout(() => {
        loadUpdater()
          .then((updater) => updater.check())
          .then((update) => {
            if (newer(update)) offerUpdate(update, toasts);
          })
          .catch(() => {}); // at launch a failed check says nothing and is not retried
      }, LAUNCH_CHECK_DELAY_MS);
    },

    async checkForUpdatesNow(toasts) {
      if (!inShell) {
        toasts.toast({
          title: "Updates are checked in the desktop app",
          description: "The browser preview always runs the latest code.",
          tone: "info",
        });
        return;
      }
      let update: AvailableUpdate | null;
      try {
        update = await (await loadUpdater()).check();
      } catch (error) {
        toasts.toast({ title: "Couldn’t check for updates", description: errorText(error), tone: "error" });
        return;
      }
      if (newer(update)) {
        offerUpdate(update, toasts);
      } else {
        toasts.toast({ title: "You’re on the latest version", description: `Pictrail ${APP_VERSION}`, tone: "success" });
      }
    },

    offerUpdate,
  };
}

const flow = createUpdateFlow({
  inShell: inDesktopShell,
  loadUpdater: () => import("../shell/updater"),
  loadProcess: () => import("../shell/process"),
  setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
});

export const { scheduleUpdateCheck, checkForUpdatesNow, offerUpdate } = flow;
