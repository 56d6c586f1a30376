// @vitest-environment jsdom
import { describe, expect, it } from "vitest";

import { cullKeyAction, isPaneShortcut, preventsDefault, type CullKeyAction, type KeyPress } from "./cullKeys";

const press = (key: string, extra: Partial<KeyPress> = {}): KeyPress => ({
  key,
  ctrlKey: false,
  metaKey: false,
  altKey: false,
  target: document.body,
  ...extra,
});

describe("the culling's keys", () => {
  it.each<[string[], CullKeyAction]>([
    [["1", "x", "X"], "reject"],
    [["2", "3", "p", "P"], "keep"],
    [["0"], "clear"],
    [["ArrowRight", "d", "D"], "next"],
    [["ArrowLeft", "a", "A"], "previous"],
    [["Home"], "first"],
    [["End"], "last"],
    [["z", "Z", " "], "zoom"],
    [["Escape"], "escape"],
    [["u", "U", "Backspace"], "undo"],
    [["f", "F"], "filter"],
    [["c", "C"], "compare"],
    [["k", "K"], "sharpest"],
    [["?"], "sheet"],
  ])("%j do %s", (keys, action) => {
    for (const key of keys) expect(cullKeyAction(press(key))).toBe(action);
  });

  it.each(["4", "q", "Enter", "Tab", "ArrowUp", "constructor", "toString"])("%s is not a culling key", (key) => {
    expect(cullKeyAction(press(key))).toBeNull();
  });

  it.each(["ctrlKey", "metaKey", "altKey"] as const)("a key with %s held is left alone", (modifier) => {
    expect(cullKeyAction(press("2", { [modifier]: true }))).toBeNull();
  });

  it.each([
    ["a text field", () => document.createElement("input"), null],
    ["a search field", () => Object.assign(document.createElement("input"), { type: "search" }), null],
    ["a text area", () => document.createElement("textarea"), null],
    ["a drop-down list", () => document.createElement("select"), null],
    ["editable content", () => Object.assign(document.createElement("div"), { innerHTML: '<p contenteditable="true"></p>' }).firstChild as Element, null],
    ["a check box", () => Object.assign(document.createElement("input"), { type: "checkbox" }), "keep"],
    ["a button", () => document.createElement("button"), "keep"],
  ])("with the focus in %s, 2 is taken or not", (_, make, action) => {
    const target = make();
    document.body.append(target);
    expect(cullKeyAction(press("2", { target }))).toBe(action);
    target.remove();
  });

  it("prevents the default of every handled key but Escape", () => {
    expect(preventsDefault("escape")).toBe(false);
    expect(preventsDefault("zoom")).toBe(true);
    expect(preventsDefault("undo")).toBe(true);
  });

  it.each([
    [{ key: "\\", ctrlKey: true, metaKey: false }, true],
    [{ key: "\\", ctrlKey: false, metaKey: true }, true],
    [{ key: "\\", ctrlKey: false, metaKey: false }, false],
    [{ key: "|", ctrlKey: true, metaKey: false }, false],
  ])("%o toggles the pane: %s", (p, expected) => {
    expect(isPaneShortcut(p)).toBe(expected);
  });
});
