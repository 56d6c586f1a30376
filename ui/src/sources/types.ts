// What the culling view knows of photos and of the side that holds them: one interface, PhotoSource, with
// the application's native source and the browser preview's demo source behind it.
import type { CullResult, Flag, NativePhoto } from "../shell/commands";

/** The suggestion pass's verdict on a photo; null when nothing looks wrong. */
export type { Flag };

/**
 * One photo of an opened folder, as the native side lists it (id: its index in the folder's list as decimal
 * text, "p" and the index in the browser preview; thumbUrl and displayUrl: its previews of long edge 256 and
 * 1600; quality: the sharpness the verdict used, 0 until a suggestion pass has run; error: why the file
 * cannot be read), with an unknown camera as "".
 */
export interface Photo extends Omit<NativePhoto, "camera"> {
  camera: string;
}

export interface OpenedFolder {
  /** Display name: folderName of the path. */
  name: string;
  /** The path as chosen or given. */
  path: string;
  /** In capture-time order, as received. */
  photos: Photo[];
}

/** One photo's suggestion, as the pass returns it. */
export type SuggestionResult = CullResult;

export interface SendOutcome {
  /** Uploads that failed. */
  failures: number;
  /** Number of ids given. */
  total: number;
}

export type DropKind = "over" | "drop" | "leave";
export type DropHandler = (paths: string[], kind: DropKind) => void;
export type ProgressHandler = (done: number, total: number) => void;

export interface PhotoSource {
  /** Asks the user for a folder; null when they cancel. onName gets the display name once one is chosen. */
  openFolder(onName?: (name: string) => void): Promise<OpenedFolder | null>;
  openPath(path: string): Promise<OpenedFolder>;
  /** Follows folders dragged over the window; resolves with the function that stops following. */
  onDrop?(handler: DropHandler): Promise<() => void>;
  /** Runs the suggestion pass over the open folder. */
  runCull(onProgress: ProgressHandler): Promise<SuggestionResult[]>;
  /** Tells the preview prefetch where the cursor is; not waited for. */
  focus?(index: number): void;
  /** Sends the photos of these ids, in this order, to the gallery. */
  sendKeepers(ids: string[], galleryId: string, onProgress: ProgressHandler): Promise<SendOutcome>;
}
