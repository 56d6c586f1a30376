import { useEffect, useState, useSyncExternalStore } from "react";

import { accountStore, type AccountState, type AccountStore } from "./store";

/** The account as it is now; the component draws again after every change. */
export function useAccount(store: AccountStore = accountStore): AccountState {
  return useSyncExternalStore(store.subscribe, store.get, store.get);
}

/** How long a sign-in runs before the page says that nothing has come back from the browser. */
export const SIGN_IN_STALL_MS = 45_000;

export function isSignInStalled(state: Pick<AccountState, "signingIn" | "signingInSince">, now: number): boolean {
  return state.signingIn && state.signingInSince !== null && now - state.signingInSince >= SIGN_IN_STALL_MS;
}

/** True once the running sign-in has taken 45 s; turns true by itself, without input. */
export function useSignInStalled(store: AccountStore = accountStore, now: () => number = Date.now): boolean {
  const { signingIn, signingInSince } = useAccount(store);
  const [, redraw] = useState(0);
  const stalled = isSignInStalled({ signingIn, signingInSince }, now());
  useEffect(() => {
    if (!signingIn || signingInSince === null || stalled) return;
    const timer = setTimeout(() => redraw((n) => n + 1), SIGN_IN_STALL_MS - (now() - signingInSince) + 20);
    return () => clearTimeout(timer);
  }, [signingIn, signingInSince, stalled, now]);
  return stalled;
}

/** The tooltip of every button that cancels a running sign-in. */
export function signInWaitTip(stalled: boolean): string {
  return stalled
    ? "Nothing has come back from the browser yet. If you closed it, cancel and sign in again."
    : "Finish signing in in your browser. Click to cancel.";
}
