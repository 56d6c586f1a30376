// Runs before every test file. Component tests (jsdom) unmount what they rendered after each test.
import { afterEach, vi } from "vitest";

if (typeof document !== "undefined") {
  const { cleanup } = await import("@testing-library/react");
  afterEach(() => cleanup());
}
afterEach(() => {
  vi.useRealTimers();
});
