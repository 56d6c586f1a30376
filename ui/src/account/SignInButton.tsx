// The button that signs in, or, while a sign-in runs, cancels it (its tooltip says what the wait is for).
import { useAccount, useSignInStalled, signInWaitTip } from "./hooks";
import type { AccountStore } from "./store";
import { Icons } from "../frame/icons";
import { Spinner } from "../frame/Spinner";

export interface SignInButtonProps {
  className: string;
  store: AccountStore;
  onSignIn: () => void;
}

export function SignInButton({ className, store, onSignIn }: SignInButtonProps) {
  const { signingIn } = useAccount(store);
  const stalled = useSignInStalled(store);
  if (signingIn) {
    return (
      <button type="button" className={className} data-tip={signInWaitTip(stalled)} onClick={() => store.cancelSignIn()}>
        <Spinner />
        Cancel sign-in
      </button>
    );
  }
  return (
    <button type="button" className={className} onClick={onSignIn}>
      <Icons.User />
      Sign in with Pictrail
    </button>
  );
}
