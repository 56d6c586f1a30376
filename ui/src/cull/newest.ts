// A map of the newest entries only, newest last: the page's stores of pictures it has made or seen lately
// (decoded sizes, fitted copies, painted shadows). Adding an entry past the bound lets the oldest go.

export interface NewestMap<K, V> {
  get(key: K): V | undefined;
  /** The entry of `key`, made the newest. */
  take(key: K): V | undefined;
  /** Sets `key` as the newest entry; the value it replaces and the oldest entries past the bound go. */
  set(key: K, value: V): void;
  /** Takes `key` out without letting its value go: the caller still holds it. */
  delete(key: K): void;
  /** Lets every entry go. */
  clear(): void;
  readonly size: number;
}

/** Keeps the newest `keep` entries; `release` is given each value that goes (replaced, pushed out, cleared). */
export function newestMap<K, V>(keep: number, release: (value: V) => void = () => {}): NewestMap<K, V> {
  const entries = new Map<K, V>();
  return {
    get: (key) => entries.get(key),
    take(key) {
      const value = entries.get(key);
      if (value === undefined) return undefined;
      entries.delete(key);
      entries.set(key, value);
      return value;
    },
    set(key, value) {
      const replaced = entries.get(key);
      entries.delete(key);
      if (replaced !== undefined && replaced !== value) release(replaced);
      entries.set(key, value);
      for (const [oldest, old] of entries) {
        if (entries.size <= keep) break;
        entries.delete(oldest);
        release(old);
      }
    },
    delete: (key) => void entries.delete(key),
    clear() {
      for (const value of entries.values()) release(value);
      entries.clear();
    },
    get size() {
      return entries.size;
    },
  };
}
