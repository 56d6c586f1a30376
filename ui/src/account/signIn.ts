// Signing in from a button, with what the user is told: the reason when it failed, "Signed in to Pictrail"
// where the caller announces success, nothing for an attempt that was cancelled.
import type { AccountStore } from "./store";
import { errorText } from "../frame/errorText";
import type { ToastOptions } from "../frame/toasts";

/** Runs the browser sign-in; resolves with whether the computer is signed in afterwards. */
export async function signInWithToasts(
  store: AccountStore,
  toast: (options: ToastOptions) => unknown,
  { announce }: { announce: boolean },
): Promise<boolean> {
  try {
    await store.signIn();
  } catch (error) {
    toast({ title: "Sign-in didn’t complete", description: errorText(error), tone: "error" });
    return false;
  }
  const signedIn = store.get().key !== "";
  if (signedIn && announce) toast({ title: "Signed in to Pictrail", tone: "success" });
  return signedIn;
}
