// The toast service: ToastProvider draws the toast region and gives its descendants useToast.
import { createContext, useContext, useEffect, useMemo, useSyncExternalStore, type ReactNode } from "react";

import { Icons } from "./icons";
import { Spinner } from "./Spinner";
import { createToastQueue, type ShownToast, type ToastOptions, type ToastQueue } from "./toasts";

export type { ToastOptions, ToastTone, ToastAction } from "./toasts";

export interface ToastApi {
  /** Shows a toast; returns its id. */
  toast(options: ToastOptions): number;
  dismiss(id: number): void;
  /** Changes a toast on screen in place; false when it is gone. */
  update(id: number, options: ToastOptions): boolean;
}

const ToastContext = createContext<ToastApi | null>(null);

/** The toast functions of the nearest ToastProvider. */
export function useToast(): ToastApi {
  const api = useContext(ToastContext);
  if (!api) throw new Error("useToast outside ToastProvider");
  return api;
}

const TONE_ICONS = { success: Icons.CheckCircle, error: Icons.Alert, info: Icons.Info } as const;

function Toast({ toast, queue }: { toast: ShownToast; queue: ToastQueue }) {
  const ToneIcon = TONE_ICONS[toast.tone];
  return (
    <div className={`toast ${toast.tone}${toast.leaving ? " is-leaving" : ""}`} role="status">
      {toast.busy ? <Spinner className="toast-icon" /> : <ToneIcon className="toast-icon" />}
      <div className="toast-text">
        <div className="toast-title">{toast.title}</div>
        {toast.description ? <div className="toast-desc">{toast.description}</div> : null}
      </div>
      {toast.action ? (
        <button
          type="button"
          className="btn btn-sm btn-secondary"
          onClick={() => {
            toast.action?.onClick();
            if (!toast.action?.keepOpen) queue.dismiss(toast.id);
          }}
        >
          {toast.action.label}
        </button>
      ) : null}
      <button
        type="button"
        className="btn btn-sm btn-icon btn-ghost toast-close"
        aria-label="Dismiss"
        onClick={() => queue.dismiss(toast.id)}
      >
        <Icons.X />
      </button>
    </div>
  );
}

export function ToastProvider({ children, queue: given }: { children?: ReactNode; queue?: ToastQueue }) {
  const queue = useMemo(() => given ?? createToastQueue(), [given]);
  useEffect(() => () => queue.dispose(), [queue]);
  const api = useMemo<ToastApi>(
    () => ({ toast: queue.toast, dismiss: queue.dismiss, update: queue.update }),
    [queue],
  );
  const toasts = useSyncExternalStore(queue.subscribe, queue.getSnapshot, queue.getSnapshot);
  return (
    <ToastContext.Provider value={api}>
      {children}
      <div className="toaster" aria-live="polite" aria-atomic="false">
        {toasts.map((toast) => (
          <Toast key={toast.id} toast={toast} queue={queue} />
        ))}
      </div>
    </ToastContext.Provider>
  );
}
