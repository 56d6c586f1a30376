// The key a photo's element is drawn under in the filmstrip, the library pane and the comparison.
import type { Photo } from "../sources/types";

/**
 * The photo's id, which is unique in its folder, with its thumbnail's address, which tells it from the
 * photo of the same id in a folder opened after it: an element never shows the picture of another
 * folder's photo. Addresses alone repeat where several photos share a picture (the browser preview's
 * shoot).
 */
export function photoKey(photo: Photo): string {
  return `${photo.id} ${photo.thumbUrl}`;
}
