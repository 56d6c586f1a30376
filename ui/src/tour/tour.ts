// The welcome tour's steps and its demo of the verdict keys, without React.

export const TOUR_STEPS = 4;
/** How long a pressed key of the demo lights up. */
export const FLASH_MS = 320;

export type DemoVerdict = "reject" | "keep";
export type DemoKey = "1" | "2";

export interface TourState {
  /** 0 to TOUR_STEPS - 1. */
  step: number;
  /** The key lit up on step 1, if any. */
  flash: DemoKey | null;
  /** Counts flashes, so that only the latest one's timer puts it out. */
  flashes: number;
  verdict: DemoVerdict | null;
  /** The tip under the keys has been followed. */
  tipDone: boolean;
}

export const TOUR_START: TourState = { step: 0, flash: null, flashes: 0, verdict: null, tipDone: false };

export type TourAction =
  | { type: "forward" }
  | { type: "back" }
  /** A key of the demo pressed (with its flash) or its button clicked. */
  | { type: "verdict"; verdict: DemoVerdict; key?: DemoKey }
  /** The timer of flash number `flash` ran out. */
  | { type: "flash-end"; flash: number };

export const KEY_VERDICTS: Readonly<Record<DemoKey, DemoVerdict>> = { "1": "reject", "2": "keep" };

export function tourReducer(state: TourState, action: TourAction): TourState {
  switch (action.type) {
    case "forward":
      return state.step < TOUR_STEPS - 1 ? { ...state, step: state.step + 1 } : state;
    case "back":
      return state.step > 0 ? { ...state, step: state.step - 1 } : state;
    case "verdict": {
      const verdict = state.verdict === action.verdict ? null : action.verdict;
      const next = { ...state, verdict, tipDone: true };
      return action.key ? { ...next, flash: action.key, flashes: state.flashes + 1 } : next;
    }
    case "flash-end":
      return action.flash === state.flashes ? { ...state, flash: null } : state;
  }
}

/** What a key press does on the tour, or null when it does nothing. */
export type TourKey =
  | { type: "cancel-sign-in" }
  /** Held back from everything (the tour's own keys while a sign-in runs). */
  | { type: "swallow" }
  | { type: "next" }
  | { type: "back" }
  | { type: "verdict"; key: DemoKey };

export function tourKey(key: string, step: number, signingIn: boolean): TourKey | null {
  if (signingIn) {
    if (key === "Escape") return { type: "cancel-sign-in" };
    // Nor may they press the focused button (the one that cancels the sign-in).
    return key === "Enter" || key === "ArrowRight" || key === "ArrowLeft" ? { type: "swallow" } : null;
  }
  if (key === "Enter" || key === "ArrowRight") return { type: "next" };
  if (key === "ArrowLeft") return { type: "back" };
  if (step === 1 && (key === "1" || key === "2")) return { type: "verdict", key };
  return null;
}
