// Runs before every test file. Component tests (jsdom) unmount what they rendered after each test.
import { afterEach, vi } from "vitest";

if (typeof document !== "undefined") {
  const { cleanup } = await import("@testing-library/react");
  afterEach(() => cleanup());
  // jsdom lays nothing out: observers never fire and scrolling into view does nothing. Components that
  // measure are tested for their layout in the real web engine.
  globalThis.ResizeObserver ??= class {
    observe() {}
    unobserve() {}
    disconnect() {}
  };
  Element.prototype.scrollIntoView ??= function () {};
}
afterEach(() => {
  vi.useRealTimers();
});
