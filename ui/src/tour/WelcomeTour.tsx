// The four-step welcome tour a new user sees before anything else (and can replay from Settings): the
// welcome, one key per frame with a demo to try, the suggestions, and delivering with an optional sign-in.
import { useEffect, useReducer, useRef, type CSSProperties } from "react";

import { FLASH_MS, KEY_VERDICTS, TOUR_START, TOUR_STEPS, tourKey, tourReducer, type DemoKey } from "./tour";
import { useAccount } from "../account/hooks";
import { signInWithToasts } from "../account/signIn";
import { SignInButton } from "../account/SignInButton";
import { accountStore, type AccountStore } from "../account/store";
import { FLAG_LABELS } from "../cull/flags";
import { FLAG_ICONS, Icons } from "../frame/icons";
import { drawsWindowControls, platformIs } from "../frame/platform";
import { useToast } from "../frame/Toaster";
import { useModal } from "../frame/useModal";
import { WindowControls } from "../frame/WindowControls";
import { inDesktopShell, type Flag } from "../shell/commands";
import { DRAG_REGION_ATTRIBUTE } from "../shell/window";
import "./tour.css";

/** The suggestion strip of step 2: a sample photo and the flag it shows. */
const SCAN: readonly { photo: string; flag: Flag }[] = [
  { photo: "candles", flag: "soft" },
  { photo: "confetti", flag: "eyes_closed" },
  { photo: "balloons", flag: "exposure" },
  { photo: "chairs", flag: "duplicate" },
];

export interface WelcomeTourProps {
  onDone: () => void;
  store?: AccountStore;
}

export function WelcomeTour({ onDone, store = accountStore }: WelcomeTourProps) {
  const account = useAccount(store);
  const { toast } = useToast();
  const [state, dispatch] = useReducer(tourReducer, TOUR_START);
  const last = state.step === TOUR_STEPS - 1;
  // Over everything, also when replayed over an open dialog: no key reaches what is under it.
  useModal();

  const next = () => (last ? onDone() : dispatch({ type: "forward" }));
  const press = (key: DemoKey) => dispatch({ type: "verdict", verdict: KEY_VERDICTS[key], key });

  const latest = useRef({ step: state.step, signingIn: account.signingIn, next, press });
  latest.current = { step: state.step, signingIn: account.signingIn, next, press };
  useEffect(() => {
    const key = (event: KeyboardEvent) => {
      const { step, signingIn, next, press } = latest.current;
      const action = tourKey(event.key, step, signingIn);
      if (!action) return;
      if (action.type === "cancel-sign-in") {
        store.cancelSignIn();
        return;
      }
      event.preventDefault();
      if (action.type === "swallow") return;
      if (action.type === "next") next();
      else if (action.type === "back") dispatch({ type: "back" });
      else press(action.key);
    };
    window.addEventListener("keydown", key);
    return () => window.removeEventListener("keydown", key);
  }, [store]);

  // A flash goes out after its time, unless another key has flashed since (its own timer then runs).
  useEffect(() => {
    if (state.flash === null) return;
    const flash = state.flashes;
    const timer = setTimeout(() => dispatch({ type: "flash-end", flash }), FLASH_MS);
    return () => clearTimeout(timer);
  }, [state.flash, state.flashes]);

  const signIn = () =>
    void signInWithToasts(store, toast, { announce: true }).then((signedIn) => signedIn && onDone());

  const keyButton = (key: DemoKey, label: string) => {
    const verdict = KEY_VERDICTS[key];
    const classes = `ob-key ${verdict}${state.flash === key ? " is-hit" : ""}${state.verdict === verdict ? " is-on" : ""}`;
    return (
      <button type="button" className={classes} onClick={() => dispatch({ type: "verdict", verdict })}>
        <span className="kbd">{key}</span>
        {label}
      </button>
    );
  };

  let body;
  if (state.step === 0) {
    body = (
      <>
        <img className="ob-mark" src="/logo.png" alt="" draggable={false} />
        <h1>Welcome to Pictrail</h1>
        <p>Cull fast, keep the taste, deliver the keepers.</p>
      </>
    );
  } else if (state.step === 1) {
    const verdict = state.verdict;
    body = (
      <>
        <h1>One key per frame</h1>
        <p>Try it on this frame:</p>
        <div className={`ob-demo${verdict ? ` ${verdict}` : ""}`}>
          <img src="/samples/elopement.jpg" alt="" draggable={false} />
          <span className={`ob-demo-mark${verdict ? ` ${verdict} is-on` : ""}`}>
            {verdict === "reject" ? <Icons.X /> : <Icons.Check />}
          </span>
        </div>
        <div className="ob-keys">
          {keyButton("1", "Reject")}
          {keyButton("2", "Keep")}
        </div>
        <p className={`ob-tip${state.tipDone ? " is-done" : ""}`} aria-hidden={state.tipDone || undefined}>
          Tip: press <span className="kbd">1</span> or <span className="kbd">2</span> on your keyboard.
        </p>
      </>
    );
  } else if (state.step === 2) {
    body = (
      <>
        <h1>Suggestions stay on your machine</h1>
        <p>The obvious throwaways get flagged right on this computer, never uploaded.</p>
        <div className="ob-scan" aria-hidden="true">
          {SCAN.map(({ photo, flag }, i) => {
            const FlagIcon = FLAG_ICONS[flag];
            const src = `/samples/${photo}.jpg`;
            return (
              <div key={flag} className={`ob-scan-thumb ${flag}`} style={{ "--i": i } as CSSProperties}>
                {flag === "duplicate" ? <img className="ob-twin" src={src} alt="" loading="lazy" draggable={false} /> : null}
                <img src={src} alt="" loading="lazy" draggable={false} />
                <span className={`ob-flag ${flag}`}>
                  <FlagIcon />
                  {FLAG_LABELS[flag]}
                </span>
              </div>
            );
          })}
        </div>
      </>
    );
  } else {
    body = (
      <>
        <Icons.Send className="ob-glyph" />
        <h1>Deliver when you’re ready</h1>
        <p>Send the keepers to a client gallery. Sign in only when you’re ready to send.</p>
        <div className="ob-actions">
          <button type="button" className="btn btn-lg btn-primary" onClick={onDone}>
            Start culling
          </button>
          {account.key ? (
            <span className="ob-signed muted">
              <Icons.Check /> Signed in to Pictrail
            </span>
          ) : (
            <SignInButton className="btn btn-lg btn-secondary" store={store} onSignIn={signIn} />
          )}
        </div>
      </>
    );
  }

  return (
    <div className="onboard">
      {/* The tour covers the whole window, toolbar and all: the window buttons are drawn on it too. */}
      <div className="onboard-strip" {...{ [DRAG_REGION_ATTRIBUTE]: "" }}>
        {drawsWindowControls(inDesktopShell, platformIs("Mac")) ? <WindowControls /> : null}
      </div>
      <div className="onboard-card" aria-live="polite" key={state.step}>
        <span className="visually-hidden">
          Step {state.step + 1} of {TOUR_STEPS}
        </span>
        {body}
      </div>
      <div className="onboard-foot">
        <button
          type="button"
          className="ob-nav"
          disabled={state.step === 0}
          onClick={() => dispatch({ type: "back" })}
        >
          <Icons.ChevronLeft /> Back
        </button>
        <div className="ob-dots" aria-hidden="true">
          {Array.from({ length: TOUR_STEPS }, (_, i) => (
            <span
              key={i}
              className={`ob-dot${i === state.step ? " is-on" : ""}${i < state.step ? " is-done" : ""}`}
            />
          ))}
        </div>
        <button type="button" className="btn btn-secondary" onClick={next}>
          {last ? "Start" : "Next"}
          <span className="kbd">↵</span>
        </button>
      </div>
    </div>
  );
}
