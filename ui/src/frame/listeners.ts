// The subscriber list of a store: listeners are told synchronously, in the order they subscribed; the same
// function subscribed twice is told twice, and one unsubscribe removes only its own subscription.
export interface Listeners {
  subscribe(listener: () => void): () => void;
  notify(): void;
}

export function createListeners(): Listeners {
  const entries = new Set<() => void>();
  return {
    subscribe(listener) {
      const entry = () => listener();
      entries.add(entry);
      return () => void entries.delete(entry);
    },
    notify() {
      for (const entry of [...entries]) entry();
    },
  };
}
