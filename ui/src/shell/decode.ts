// Small checked readers for what the native side answers. A command's result is JSON from another
// process: each reader checks the shape it promises and throws a DecodeError naming the first member that
// differs, so that no caller works on a value of a type it merely hopes for.
//
// A reader knows nothing of where its value sits: an answer of thousands of records is read without
// writing a path for each member. Only an error is given its path, by each list and record it passes
// through on its way out.

/** A step from a value into it: a member's name or a list position. */
type Step = string | number;

export class DecodeError extends Error {
  override name = "DecodeError";
  /** From the answer to the wrong value, outermost first. */
  private readonly path: Step[] = [];
  private readonly wanted: string;
  private readonly seen: string;

  constructor(wanted: string, seen: string) {
    super();
    this.wanted = wanted;
    this.seen = seen;
    this.message = this.describe();
  }

  /** The error as seen from the value that holds the wrong one at `step`. */
  within(step: Step): this {
    this.path.unshift(step);
    this.message = this.describe();
    return this;
  }

  private describe(): string {
    let at = "";
    for (const step of this.path) at += typeof step === "number" ? `[${step}]` : at ? `.${step}` : step;
    return `${at || "the answer"} should be ${this.wanted}, not ${this.seen}`;
  }
}

export type Decoder<T> = (value: unknown) => T;

function fail(wanted: string, value: unknown): never {
  const seen = value === null ? "null" : Array.isArray(value) ? "a list" : typeof value;
  throw new DecodeError(wanted, seen);
}

/** Rethrows what a reader threw inside a value at `step`, with that step added to a DecodeError's path. */
function within(error: unknown, step: Step): never {
  throw error instanceof DecodeError ? error.within(step) : error;
}

export const text: Decoder<string> = (value) => (typeof value === "string" ? value : fail("a text", value));

export const number: Decoder<number> = (value) =>
  typeof value === "number" && Number.isFinite(value) ? value : fail("a number", value);

export const integer: Decoder<number> = (value) =>
  Number.isSafeInteger(value) ? (value as number) : fail("an integer", value);

export const boolean: Decoder<boolean> = (value) =>
  typeof value === "boolean" ? value : fail("true or false", value);

/** Nothing: the answer of a command that only succeeds or fails. Any value is accepted and dropped. */
export const nothing: Decoder<null> = () => null;

/** The decoder's value, or null for null and a missing member. */
export function nullable<T>(decoder: Decoder<T>): Decoder<T | null> {
  return (value) => (value === null || value === undefined ? null : decoder(value));
}

/** The decoder's value, or undefined for null and a missing member: an optional member of a record. */
export function optional<T>(decoder: Decoder<T>): Decoder<T | undefined> {
  return (value) => (value === null || value === undefined ? undefined : decoder(value));
}

/** One of the given texts. */
export function oneOf<const T extends string>(...allowed: T[]): Decoder<T> {
  return (value) =>
    typeof value === "string" && (allowed as string[]).includes(value)
      ? (value as T)
      : fail(allowed.map((a) => `"${a}"`).join(" or "), value);
}

export function listOf<T>(decoder: Decoder<T>): Decoder<T[]> {
  return (value) => {
    if (!Array.isArray(value)) return fail("a list", value);
    let at = 0;
    try {
      return value.map((item, i) => {
        at = i;
        return decoder(item);
      });
    } catch (error) {
      return within(error, at);
    }
  };
}

/** An object with exactly the named members read (others are ignored); a missing member reads as undefined. */
export function record<T>(fields: { [K in keyof T]: Decoder<T[K]> }): Decoder<T> {
  const keys = Object.keys(fields) as Array<keyof T & string>;
  return (value) => {
    if (typeof value !== "object" || value === null || Array.isArray(value)) return fail("an object", value);
    const source = value as Record<string, unknown>;
    const out: Partial<T> = {};
    let at = "";
    try {
      for (const key of keys) {
        at = key;
        out[key] = fields[key](source[key]);
      }
    } catch (error) {
      return within(error, at);
    }
    return out as T;
  };
}

const integers = listOf(integer);

/** A list of two integers. */
export const pair: Decoder<[number, number]> = (value) => {
  if (!Array.isArray(value) || value.length !== 2) return fail("a pair of integers", value);
  return integers(value) as [number, number];
};

/**
 * Checks the answer of the named call (a command or a shell operation); a wrong shape throws a plain text
 * that names the call, as the native side's own failures are plain texts.
 */
export function decodeAnswer<T>(call: string, decoder: Decoder<T>, value: unknown): T {
  try {
    return decoder(value);
  } catch (error) {
    if (error instanceof DecodeError) throw `${call} gave an answer of the wrong shape: ${error.message}`;
    throw error;
  }
}
