import { describe, expect, it, vi } from "vitest";

import { createModalRegistry } from "./modals";

describe("the registry of open dialogs and menus", () => {
  it("counts what is open, each closing counted once, and tells its listeners", () => {
    const modals = createModalRegistry();
    const listener = vi.fn();
    modals.subscribe(listener);
    const closeSettings = modals.open();
    const closeSheet = modals.open();
    expect(modals.isOpen()).toBe(true);
    closeSheet();
    closeSheet();
    expect(modals.getSnapshot()).toBe(1);
    closeSettings();
    expect(modals.isOpen()).toBe(false);
    expect(listener).toHaveBeenCalledTimes(4);
  });
});
