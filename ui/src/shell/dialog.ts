// Native dialogs: the file and folder pickers and message boxes.
import { invoke } from "./core";

export interface DialogFilter {
  name: string;
  /** Without the dot; matched in any letter case. */
  extensions: string[];
}

export interface OpenDialogOptions {
  directory?: boolean;
  multiple?: boolean;
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

export interface MessageDialogOptions {
  title?: string;
  kind?: "info" | "warning" | "error";
}

/** The chosen path (a list with multiple), or null when the user cancelled. */
export function open(options: OpenDialogOptions & { multiple: true }): Promise<string[] | null>;
export function open(options?: OpenDialogOptions): Promise<string | null>;
export function open(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke("dialog:open", { ...options });
}

export function save(options: SaveDialogOptions = {}): Promise<string | null> {
  return invoke("dialog:save", { ...options });
}

export function message(text: string, options: MessageDialogOptions = {}): Promise<void> {
  return invoke<boolean>("dialog:message", { message: text, ...options, buttons: "ok" }).then(() => undefined);
}

/** Yes or No; true for Yes. */
export function ask(text: string, options: MessageDialogOptions = {}): Promise<boolean> {
  return invoke("dialog:message", { message: text, ...options, buttons: "yesNo" });
}

/** OK or Cancel; true for OK. */
export function confirm(text: string, options: MessageDialogOptions = {}): Promise<boolean> {
  return invoke("dialog:message", { message: text, ...options, buttons: "okCancel" });
}
