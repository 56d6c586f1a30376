import { useEffect, useRef } from "react";

import { modalRegistry, type Layer, type ModalRegistry } from "./modals";

/**
 * Marks the calling dialog or menu open in the registry while `open` is true (and it stays mounted), on top
 * of what was open before. The layer's handlers may change from render to render; the latest ones are used.
 */
export function useModal(open = true, layer: Layer = {}, registry: ModalRegistry = modalRegistry): void {
  const latest = useRef(layer);
  latest.current = layer;
  useEffect(
    () =>
      open
        ? registry.open({
            onKey: (event) => latest.current.onKey?.(event),
            onCovered: () => latest.current.onCovered?.(),
          })
        : undefined,
    [open, registry],
  );
}
