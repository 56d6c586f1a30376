// The window the page lives in: its controls, its state, its resize and drag-and-drop events.
import { invoke, shellBridge } from "./core";
import { listen, type UnlistenFn } from "./event";

export interface PhysicalSize {
  width: number;
  height: number;
}

export interface PhysicalPosition {
  x: number;
  y: number;
}

/** Files dragged over the window. Only "enter" and "drop" carry the paths. */
export type DragDropEvent =
  | { type: "enter"; paths: string[]; position: PhysicalPosition }
  | { type: "over"; position: PhysicalPosition }
  | { type: "drop"; paths: string[]; position: PhysicalPosition }
  | { type: "leave" };

export { DRAG_REGION_ATTRIBUTE } from "./core";

export class ShellWindow {
  constructor(readonly label: string) {}

  show(): Promise<void> {
    return invoke("window:show");
  }
  setFocus(): Promise<void> {
    return invoke("window:set_focus");
  }
  minimize(): Promise<void> {
    return invoke("window:minimize");
  }
  toggleMaximize(): Promise<void> {
    return invoke("window:toggle_maximize");
  }
  /** Closes the window, which ends the application. */
  close(): Promise<void> {
    return invoke("window:close");
  }
  startDragging(): Promise<void> {
    return invoke("window:start_dragging");
  }

  isMaximized(): Promise<boolean> {
    return invoke("window:is_maximized");
  }
  isMinimized(): Promise<boolean> {
    return invoke("window:is_minimized");
  }
  isVisible(): Promise<boolean> {
    return invoke("window:is_visible");
  }
  isFocused(): Promise<boolean> {
    return invoke("window:is_focused");
  }
  isDecorated(): Promise<boolean> {
    return invoke("window:is_decorated");
  }
  innerSize(): Promise<PhysicalSize> {
    return invoke("window:inner_size");
  }
  outerSize(): Promise<PhysicalSize> {
    return invoke("window:outer_size");
  }
  scaleFactor(): Promise<number> {
    return invoke("window:scale_factor");
  }
  title(): Promise<string> {
    return invoke("window:title");
  }
  theme(): Promise<"light" | "dark"> {
    return invoke("window:theme");
  }

  /** Calls handler with the new inner size after every change of the window's size. */
  onResized(handler: (size: PhysicalSize) => void): Promise<UnlistenFn> {
    return listen<PhysicalSize>("shell:resized", (event) => handler(event.payload));
  }

  /** Follows files dragged over the window; resolves once all four subscriptions are in place. */
  async onDragDropEvent(handler: (event: DragDropEvent) => void): Promise<UnlistenFn> {
    type Paths = { paths: string[]; position: PhysicalPosition };
    const subscriptions = await Promise.all([
      listen<Paths>("shell:drag-enter", (e) => handler({ type: "enter", ...e.payload })),
      listen<{ position: PhysicalPosition }>("shell:drag-over", (e) => handler({ type: "over", ...e.payload })),
      listen<Paths>("shell:drag-drop", (e) => handler({ type: "drop", ...e.payload })),
      listen<null>("shell:drag-leave", () => handler({ type: "leave" })),
    ]);
    return () => subscriptions.forEach((unlisten) => unlisten());
  }
}

/** The window of this page. */
export function getCurrentWindow(): ShellWindow {
  return new ShellWindow(shellBridge()?.label ?? "main");
}
