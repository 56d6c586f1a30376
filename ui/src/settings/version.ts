// The application's version as the page shows it, and semantic versions compared by their precedence
// (1.0.0-alpha < 1.0.0-alpha.1 < 1.0.0-beta < 1.0.0-rc.1 < 1.0.0 < 1.0.1; build metadata has no order).

import { version } from "../../package.json";

/** The version the page shows in Settings and About: the application's own, from the one place it is kept. */
export const APP_VERSION: string = version;

interface Parsed {
  core: bigint[];
  pre: string[];
}

const CORE = /^(0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*)(?:-([0-9A-Za-z.-]+))?(?:\+([0-9A-Za-z.-]+))?$/;

function parse(text: string): Parsed | null {
  const match = CORE.exec(text);
  if (!match) return null;
  const [, major = "", minor = "", patch = "", pre, build] = match;
  const preParts = pre === undefined ? [] : pre.split(".");
  // Identifiers are not empty, and numeric ones have no leading zero.
  if (preParts.some((id) => id === "" || /^0\d+$/.test(id))) return null;
  if (build !== undefined && build.split(".").includes("")) return null;
  return { core: [BigInt(major), BigInt(minor), BigInt(patch)], pre: preParts };
}

/** True for a semantic version: "major.minor.patch", an optional pre-release and build metadata. */
export function isVersion(text: string): boolean {
  return parse(text) !== null;
}

const sign = (a: bigint | number, b: bigint | number) => (a < b ? -1 : a > b ? 1 : 0);

function compareIdentifiers(a: string, b: string): number {
  const aNumber = /^\d+$/.test(a);
  const bNumber = /^\d+$/.test(b);
  if (aNumber && bNumber) return sign(BigInt(a), BigInt(b));
  if (aNumber !== bNumber) return aNumber ? -1 : 1; // numbers come before words
  return a < b ? -1 : a > b ? 1 : 0;
}

/**
 * Negative, zero or positive as a is older than, as old as, or newer than b. A text that is not a
 * semantic version is older than every version (and as old as any other such text).
 */
export function compareVersions(a: string, b: string): number {
  const x = parse(a);
  const y = parse(b);
  if (!x || !y) return sign(x ? 1 : 0, y ? 1 : 0);
  for (const [i, part] of x.core.entries()) {
    const order = sign(part, y.core[i] ?? 0n);
    if (order) return order;
  }
  if (!x.pre.length || !y.pre.length) return sign(x.pre.length ? 0 : 1, y.pre.length ? 0 : 1); // a release is newer
  for (const [i, id] of x.pre.entries()) {
    const other = y.pre[i];
    if (other === undefined) break;
    const order = compareIdentifiers(id, other);
    if (order) return order;
  }
  return sign(x.pre.length, y.pre.length);
}
