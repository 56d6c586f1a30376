// The culling's keyboard map: which key does what, and which presses the culling leaves alone.

export type CullKeyAction =
  | "reject"
  | "keep"
  | "clear"
  | "next"
  | "previous"
  | "first"
  | "last"
  | "zoom"
  | "escape"
  | "undo"
  | "filter"
  | "compare"
  | "sharpest"
  | "sheet";

/** Keys by their key value. */
export const CULL_KEYS: Readonly<Record<string, CullKeyAction>> = {
  "1": "reject",
  x: "reject",
  X: "reject",
  "2": "keep",
  "3": "keep",
  p: "keep",
  P: "keep",
  "0": "clear",
  ArrowRight: "next",
  d: "next",
  D: "next",
  ArrowLeft: "previous",
  a: "previous",
  A: "previous",
  Home: "first",
  End: "last",
  z: "zoom",
  Z: "zoom",
  " ": "zoom",
  Escape: "escape",
  u: "undo",
  U: "undo",
  Backspace: "undo",
  f: "filter",
  F: "filter",
  c: "compare",
  C: "compare",
  k: "sharpest",
  K: "sharpest",
  "?": "sheet",
};

export interface KeyPress {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  target: EventTarget | null;
}

/** Whether the element takes typed text: a text field, a text area, a drop-down list or editable content. */
export function takesText(target: EventTarget | null): boolean {
  if (typeof Element === "undefined" || !(target instanceof Element)) return false;
  if (target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement) return true;
  if (target instanceof HTMLInputElement) {
    return !["button", "checkbox", "radio", "range", "reset", "submit", "color", "file", "image"].includes(target.type);
  }
  if (!(target instanceof HTMLElement)) return false;
  return target.isContentEditable || target.closest('[contenteditable=""], [contenteditable="true"], [contenteditable="plaintext-only"]') !== null;
}

/** The culling action of a key press, or null when the culling leaves it alone. */
export function cullKeyAction(press: KeyPress): CullKeyAction | null {
  if (press.ctrlKey || press.metaKey || press.altKey) return null;
  if (takesText(press.target)) return null;
  return Object.hasOwn(CULL_KEYS, press.key) ? CULL_KEYS[press.key]! : null;
}

/** Every handled key but Escape has its default action prevented (Escape may still close what the page shows). */
export function preventsDefault(action: CullKeyAction): boolean {
  return action !== "escape";
}

/** Ctrl or Meta with a backslash shows or hides the library pane. */
export function isPaneShortcut(press: Pick<KeyPress, "key" | "ctrlKey" | "metaKey">): boolean {
  return press.key === "\\" && (press.ctrlKey || press.metaKey);
}
