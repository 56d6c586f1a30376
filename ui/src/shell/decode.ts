// Small checked readers for what the native side answers. A command's result is JSON from another
// process: each reader checks the shape it promises and throws a DecodeError naming the first member that
// differs, so that no caller works on a value of a type it merely hopes for.

export class DecodeError extends Error {
  override name = "DecodeError";
}

export type Decoder<T> = (value: unknown, path: string) => T;

function fail(path: string, wanted: string, value: unknown): never {
  const seen = value === null ? "null" : Array.isArray(value) ? "a list" : typeof value;
  throw new DecodeError(`${path || "the answer"} should be ${wanted}, not ${seen}`);
}

export const text: Decoder<string> = (value, path) => (typeof value === "string" ? value : fail(path, "a text", value));

export const number: Decoder<number> = (value, path) =>
  typeof value === "number" && Number.isFinite(value) ? value : fail(path, "a number", value);

export const integer: Decoder<number> = (value, path) =>
  Number.isSafeInteger(value) ? (value as number) : fail(path, "an integer", value);

export const boolean: Decoder<boolean> = (value, path) =>
  typeof value === "boolean" ? value : fail(path, "true or false", value);

/** Nothing: the answer of a command that only succeeds or fails. Any value is accepted and dropped. */
export const nothing: Decoder<null> = () => null;

/** The decoder's value, or null for null and a missing member. */
export function nullable<T>(decoder: Decoder<T>): Decoder<T | null> {
  return (value, path) => (value === null || value === undefined ? null : decoder(value, path));
}

/** The decoder's value, or undefined for null and a missing member: an optional member of a record. */
export function optional<T>(decoder: Decoder<T>): Decoder<T | undefined> {
  return (value, path) => (value === null || value === undefined ? undefined : decoder(value, path));
}

/** One of the given texts. */
export function oneOf<const T extends string>(...allowed: T[]): Decoder<T> {
  return (value, path) =>
    typeof value === "string" && (allowed as string[]).includes(value)
      ? (value as T)
      : fail(path, allowed.map((a) => `"${a}"`).join(" or "), value);
}

export function listOf<T>(decoder: Decoder<T>): Decoder<T[]> {
  return (value, path) => {
    if (!Array.isArray(value)) return fail(path, "a list", value);
    return value.map((item, i) => decoder(item, `${path}[${i}]`));
  };
}

/** An object with exactly the named members read (others are ignored); a missing member reads as undefined. */
export function record<T>(fields: { [K in keyof T]: Decoder<T[K]> }): Decoder<T> {
  return (value, path) => {
    if (typeof value !== "object" || value === null || Array.isArray(value)) return fail(path, "an object", value);
    const source = value as Record<string, unknown>;
    const out: Partial<T> = {};
    for (const key of Object.keys(fields) as Array<keyof T & string>) {
      out[key] = fields[key](source[key], path ? `${path}.${key}` : key);
    }
    return out as T;
  };
}

/** A list of two integers. */
export const pair: Decoder<[number, number]> = (value, path) => {
  if (!Array.isArray(value) || value.length !== 2) return fail(path, "a pair of integers", value);
  return [integer(value[0], `${path}[0]`), integer(value[1], `${path}[1]`)];
};

/**
 * Checks the answer of the named call (a command or a shell operation); a wrong shape throws a plain text
 * that names the call, as the native side's own failures are plain texts.
 */
export function decodeAnswer<T>(call: string, decoder: Decoder<T>, value: unknown): T {
  try {
    return decoder(value, "");
  } catch (error) {
    if (error instanceof DecodeError) throw `${call} gave an answer of the wrong shape: ${error.message}`;
    throw error;
  }
}
