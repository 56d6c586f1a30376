// What the Auto-upload view derives from the account and its own state, without React.
import type { GalleryEntry } from "../shell/commands";

/** The id of the first gallery named like the device's gallery; empty when none is. */
export function selectedGalleryId(galleries: readonly GalleryEntry[], target: string | null): string {
  if (target === null) return "";
  return galleries.find((gallery) => gallery.name === target)?.id ?? "";
}

export interface GuideState {
  signedIn: boolean;
  target: string | null;
  folder: string;
  watching: boolean;
  logRows: number;
}

/** The line under the Start button that says what to do next; null when there is nothing to say. */
export function guideLine({ signedIn, target, folder, watching, logRows }: GuideState): string | null {
  if (!signedIn) return null;
  if (!target) return "Pick the gallery new photos should land in.";
  if (!folder) return "Choose the folder your camera or card reader saves into.";
  if (!watching) return "Press Start, then shoot. Anything that lands in that folder uploads on its own.";
  if (logRows === 0) return "Waiting for photos. Drop them into the watch folder and they upload automatically.";
  return null;
}
