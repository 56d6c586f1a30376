// Photo records for tests: photo i has id String(i), name IMG_000i.jpg and preview URLs of opening 1.
import type { Photo } from "../sources/types";

export function makePhoto(i: number, overrides: Partial<Photo> = {}): Photo {
  return {
    id: String(i),
    name: `IMG_${String(i).padStart(4, "0")}.jpg`,
    thumbUrl: `preview://localhost/${i}?s=t&v=1`,
    displayUrl: `preview://localhost/${i}?s=d&v=1`,
    aspect: 1.5,
    flag: null,
    group: null,
    quality: 0,
    camera: "",
    error: null,
    ...overrides,
  };
}

/** n photos; overrides[i] is laid over photo i. */
export function makePhotos(n: number, overrides: Record<number, Partial<Photo>> = {}): Photo[] {
  return Array.from({ length: n }, (_, i) => makePhoto(i, overrides[i]));
}
