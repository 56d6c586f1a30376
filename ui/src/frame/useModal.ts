import { useEffect } from "react";

import { modalRegistry, type ModalRegistry } from "./modals";

/** Marks the calling dialog or menu open in the registry while `open` is true (and it stays mounted). */
export function useModal(open = true, registry: ModalRegistry = modalRegistry): void {
  useEffect(() => (open ? registry.open() : undefined), [open, registry]);
}
