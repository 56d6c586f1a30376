// The words for the suggestion pass's flags, wherever a flag is shown or counted.
import type { Flag } from "../sources/types";

export const FLAG_LABELS: Readonly<Record<Flag, string>> = {
  soft: "Soft",
  eyes_closed: "Eyes closed",
  exposure: "Exposure",
  duplicate: "Duplicate",
};

export const FLAG_DESCRIPTIONS: Readonly<Record<Flag, string>> = {
  soft: "Looks soft or out of focus",
  eyes_closed: "Subject’s eyes are closed",
  exposure: "Highlights or shadows are clipped",
  duplicate: "Near-identical to other shots",
};

/** True for a flag of a kind this version knows. */
export function isFlag(value: unknown): value is Flag {
  return typeof value === "string" && Object.hasOwn(FLAG_LABELS, value);
}
