// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";

import { createModalRegistry, takeKeys, type KeyTarget } from "./modals";

/** A window stand-in that records its key listener, so a test can press keys through it. */
function fakeWindow() {
  const listeners = new Set<EventListenerOrEventListenerObject>();
  const target: KeyTarget = {
    addEventListener: (_type: string, listener: EventListenerOrEventListenerObject | null) => {
      if (listener) listeners.add(listener);
    },
    removeEventListener: (_type: string, listener: EventListenerOrEventListenerObject | null) => {
      if (listener) listeners.delete(listener);
    },
  } as KeyTarget;
  const press = (key: string) => {
    const event = new KeyboardEvent("keydown", { key, cancelable: true });
    for (const listener of [...listeners]) {
      if (typeof listener === "function") listener(event);
      else listener.handleEvent(event);
    }
    return event;
  };
  return { target, press, listening: () => listeners.size };
}

describe("the registry of open dialogs and menus", () => {
  it("counts what is open, each closing counted once, and tells its listeners", () => {
    const modals = createModalRegistry({ target: null });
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

  it("gives each key to the topmost layer only; closing it hands the keys to the one under it", () => {
    const page = fakeWindow();
    const modals = createModalRegistry({ target: page.target });
    const seen: string[] = [];
    const closePicker = modals.open({ onKey: (event) => seen.push(`picker ${event.key}`) });
    const closeSettings = modals.open({ onKey: (event) => seen.push(`settings ${event.key}`) });
    page.press("Enter");
    closeSettings();
    page.press("Enter");
    // A layer that closes while another is over it leaves the top one in place.
    const closeMenu = modals.open({ onKey: (event) => seen.push(`menu ${event.key}`) });
    const closeSheet = modals.open({ onKey: (event) => seen.push(`sheet ${event.key}`) });
    closeMenu();
    page.press("Escape");
    expect(seen).toEqual(["settings Enter", "picker Enter", "sheet Escape"]);
    closeSheet();
    closePicker();
    expect(page.listening()).toBe(0);
  });

  it("listens on the window only while something is open", () => {
    const page = fakeWindow();
    const modals = createModalRegistry({ target: page.target });
    expect(page.listening()).toBe(0);
    const close = modals.open();
    const closeOther = modals.open();
    expect(page.listening()).toBe(1);
    close();
    expect(page.listening()).toBe(1);
    closeOther();
    expect(page.listening()).toBe(0);
  });

  it("tells every layer under a new one that it is covered, and none above", () => {
    const modals = createModalRegistry({ target: null });
    const covered: string[] = [];
    modals.open({ onCovered: () => covered.push("menu") });
    modals.open({ onCovered: () => covered.push("settings") });
    expect(covered).toEqual(["menu"]);
    modals.open();
    expect(covered).toEqual(["menu", "menu", "settings"]);
  });
});

describe("takeKeys", () => {
  it("takes only the keys its test accepts: their default prevented, their way stopped", () => {
    const act = vi.fn();
    const handler = takeKeys((event) => event.key === "Escape", act);
    const enter = new KeyboardEvent("keydown", { key: "Enter", cancelable: true });
    const escape = new KeyboardEvent("keydown", { key: "Escape", cancelable: true });
    const stopped = vi.spyOn(escape, "stopImmediatePropagation");
    handler(enter);
    handler(escape);
    expect(act).toHaveBeenCalledOnce();
    expect([enter.defaultPrevented, escape.defaultPrevented]).toEqual([false, true]);
    expect(stopped).toHaveBeenCalled();
  });
});
