// What the frame needs to know of the platform: whether it runs inside the desktop application, and on a
// Mac (where the system draws the window buttons) or elsewhere (where the page draws its own).

/** True when the platform text (or the user-agent text when that is empty) names this system. */
export function platformIs(name: "Mac" | "Win", nav: Pick<Navigator, "platform" | "userAgent"> | undefined =
  typeof navigator === "undefined" ? undefined : navigator): boolean {
  const text = nav ? nav.platform || nav.userAgent : "";
  return text.toLowerCase().includes(name.toLowerCase());
}

/**
 * Whether the page draws its own minimise, maximise and close buttons: inside the desktop application on
 * every system but the Mac. The window has no system decorations (Windows and Linux alike), so without
 * them the user could neither minimise, maximise nor close it.
 */
export function drawsWindowControls(inShell: boolean, isMac: boolean): boolean {
  return inShell && !isMac;
}
