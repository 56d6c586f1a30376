// The previews the page has loaded and decoded, by address, with their pixel size. An image element given
// one of these addresses holds the picture as soon as it exists, so the viewer shows it in the very render
// that brings it, fitted to its own shape, rather than after a load event and a second render. Addresses
// never repeat from one opening of a folder to the next, so an entry never stands for another picture.

import { newestMap } from "./newest";

export interface PixelSize {
  width: number;
  height: number;
}

// Each entry is a few numbers; the bound only keeps a long day of culling from growing it.
const sizes = newestMap<string, PixelSize>(4096);

/** Notes that the preview at `url` has been decoded at `width` x `height`; sizes below one pixel are not. */
export function noteDecoded(url: string, width: number, height: number): void {
  if (!(width > 0 && height > 0)) return;
  sizes.set(url, { width, height });
}

/** The pixel size of the decoded preview at `url`, if the page has one. */
export function decodedSize(url: string): PixelSize | undefined {
  return sizes.get(url);
}

/** Forgets `url`: the web view no longer holds its picture. */
export function forgetDecoded(url: string): void {
  sizes.delete(url);
}
