// The two modes side by side, both mounted for the view's whole life (the hidden one keeps its state, its
// timers and its listeners), the launch-time update check, and the toast that offers to give up on a
// browser sign-in that has run for 45 s.
import { useEffect, useRef } from "react";

import { AccountControl } from "./account/AccountControl";
import { SIGN_IN_STALL_MS, useAccount } from "./account/hooks";
import { accountStore, type AccountStore } from "./account/store";
import { CullView } from "./cull/CullView";
import type { ModeProps } from "./frame/ModeSwitch";
import { useToast } from "./frame/Toaster";
import { scheduleUpdateCheck as scheduleLaunchCheck, type Toasts } from "./settings/updates";
import type { PhotoSource } from "./sources/types";
import { AutoUploadView, type UploadDeps } from "./upload/AutoUploadView";

/** What the view uses; tests give their own. */
export interface MainViewDeps {
  store?: AccountStore;
  scheduleUpdateCheck?: (toasts: Toasts) => void;
  upload?: Partial<UploadDeps>;
}

export interface MainViewProps extends ModeProps {
  source: PhotoSource;
  onSettings: () => void;
  /** True while the welcome tour is replayed over the modes: nothing in them takes input or focus. */
  suspended: boolean;
  deps?: MainViewDeps;
}

export function MainView({ mode, onMode, source, onSettings, suspended, deps = {} }: MainViewProps) {
  const { store = accountStore, scheduleUpdateCheck = scheduleLaunchCheck } = deps;
  const toasts = useToast();
  const { toast, dismiss } = toasts;
  const { signingIn } = useAccount(store);

  // Once per page life, however often the view mounts: the flow keeps its own flag.
  const firstDeps = useRef({ scheduleUpdateCheck, toasts });
  useEffect(() => firstDeps.current.scheduleUpdateCheck(firstDeps.current.toasts), []);

  useEffect(() => {
    if (!signingIn) return;
    let shown: number | null = null;
    const timer = setTimeout(() => {
      shown = toast({
        title: "Still waiting for your browser",
        description: "If you closed it, cancel and sign in again. This gives up on its own after 10 minutes.",
        tone: "info",
        duration: 0,
        action: { label: "Cancel sign-in", onClick: () => store.cancelSignIn() },
      });
    }, SIGN_IN_STALL_MS);
    return () => {
      clearTimeout(timer);
      if (shown !== null) dismiss(shown);
    };
  }, [signingIn, store, toast, dismiss]);

  const account = <AccountControl onSettings={onSettings} store={store} />;
  const inert = suspended ? ({ inert: "" } as Record<string, string>) : {};
  return (
    <>
      <div className={`mode-host${mode === "cull" ? "" : " is-hidden"}`} {...inert}>
        <CullView source={source} mode={mode} onMode={onMode} account={account} suspended={suspended} />
      </div>
      <div className={`mode-host${mode === "upload" ? "" : " is-hidden"}`} {...inert}>
        <AutoUploadView mode={mode} onMode={onMode} account={account} deps={deps.upload} />
      </div>
    </>
  );
}
