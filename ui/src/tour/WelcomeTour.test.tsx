// @vitest-environment jsdom
// The welcome tour driven by keys and clicks: the steps, the demo of the verdict keys with its flashes, and
// signing in from the last step.
import { act, fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";

import { FLASH_MS } from "./tour";
import { WelcomeTour } from "./WelcomeTour";
import { createAccountStore } from "../account/store";
import { ToastProvider } from "../frame/Toaster";
import { memoryStorage } from "../storage/keys";
import { FakeBridge } from "../test/fakeBridge";

async function setUp({ fakeTimers = false } = {}) {
  // Only the timers: React's scheduler keeps running on its own. Timed steps use fireEvent, which waits for
  // no timer (user-event's waits would).
  if (fakeTimers) vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
  const bridge = new FakeBridge()
    .answer("read_device_key", { key: null, protected: true })
    .answer("keep_device_key", { protected: true })
    .answer("device_status", { label: "Studio PC", gallery: null })
    .answer("list_galleries", []);
  const store = createAccountStore({ invoke: bridge.invokeCommand, inShell: true, siteOrigin: "https://s.test", storage: memoryStorage() });
  await store.load();
  const onDone = vi.fn();
  const user = userEvent.setup();
  render(
    <ToastProvider>
      <WelcomeTour onDone={onDone} store={store} />
    </ToastProvider>,
  );
  return { bridge, store, onDone, user };
}

const step = () => document.querySelector(".onboard-card .visually-hidden")?.textContent;
const dots = () => [...document.querySelectorAll(".ob-dot")].map((dot) => dot.className.replace("ob-dot", "").trim() || "-");
const keyButton = (name: "Reject" | "Keep") => screen.getByRole("button", { name: new RegExp(name) });

describe("moving through the tour", () => {
  it("goes on with Enter and ArrowRight, back with ArrowLeft, never below the first step, and Enter on the last finishes", async () => {
    const { user, onDone } = await setUp();
    expect(step()).toBe("Step 1 of 4");
    expect(screen.getByRole("heading").textContent).toBe("Welcome to Pictrail");
    expect((screen.getByRole("button", { name: /Back/ }) as HTMLButtonElement).disabled).toBe(true);
    await user.keyboard("{ArrowLeft}");
    expect(step()).toBe("Step 1 of 4");

    await user.keyboard("{Enter}");
    expect(step()).toBe("Step 2 of 4");
    await user.keyboard("{ArrowRight}");
    expect(screen.getByRole("heading").textContent).toBe("Suggestions stay on your machine");
    expect(dots()).toEqual(["is-done", "is-done", "is-on", "-"]);
    await user.keyboard("{ArrowLeft}");
    expect(step()).toBe("Step 2 of 4");
    await user.click(screen.getByRole("button", { name: /Next/ }));
    await user.click(screen.getByRole("button", { name: /Next/ }));
    expect(screen.getByRole("heading").textContent).toBe("Deliver when you’re ready");
    expect(screen.getByRole("button", { name: /^Start.?↵$/ }).textContent).toBe("Start↵");
    expect(onDone).not.toHaveBeenCalled();
    await user.keyboard("{Enter}");
    expect(onDone).toHaveBeenCalledOnce();
  });

  it("shows the four suggestion flags on their sample photos, the duplicate with its twin", async () => {
    const { user } = await setUp();
    await user.keyboard("{Enter}{Enter}");
    const thumbs = [...document.querySelectorAll<HTMLElement>(".ob-scan-thumb")];
    expect(thumbs.map((t) => [t.className, t.style.getPropertyValue("--i"), t.textContent])).toEqual([
      ["ob-scan-thumb soft", "0", "Soft"],
      ["ob-scan-thumb eyes_closed", "1", "Eyes closed"],
      ["ob-scan-thumb exposure", "2", "Exposure"],
      ["ob-scan-thumb duplicate", "3", "Duplicate"],
    ]);
    expect([...thumbs[3]!.querySelectorAll("img")].map((i) => [i.className, i.getAttribute("src")])).toEqual([
      ["ob-twin", "/samples/chairs.jpg"],
      ["", "/samples/chairs.jpg"],
    ]);
    expect(thumbs[0]!.querySelector("img")!.getAttribute("src")).toBe("/samples/candles.jpg");
  });
});

describe("the demo of the verdict keys", () => {
  it("1 twice marks and then clears the reject; the tip stays done; each key flashes for its time", async () => {
    await setUp({ fakeTimers: true });
    const press = (key: string) => fireEvent.keyDown(window, { key });
    press("Enter");
    const tip = document.querySelector(".ob-tip")!;
    expect(tip.className).toBe("ob-tip");
    press("1");
    expect(document.querySelector(".ob-demo")!.className).toBe("ob-demo reject");
    expect(document.querySelector(".ob-demo-mark")!.className).toBe("ob-demo-mark reject is-on");
    expect(keyButton("Reject").className).toBe("ob-key reject is-hit is-on");
    expect(tip.className).toBe("ob-tip is-done");
    expect(tip.getAttribute("aria-hidden")).toBe("true");

    act(() => void vi.advanceTimersByTime(FLASH_MS - 1));
    expect(keyButton("Reject").className).toBe("ob-key reject is-hit is-on");
    act(() => void vi.advanceTimersByTime(1));
    expect(keyButton("Reject").className).toBe("ob-key reject is-on");

    press("1");
    expect(document.querySelector(".ob-demo")!.className).toBe("ob-demo");
    expect(keyButton("Reject").className).toBe("ob-key reject is-hit");
    expect(tip.className).toBe("ob-tip is-done");

    // A second key flashing before the first is out: the first's timer does not put out the second.
    act(() => void vi.advanceTimersByTime(FLASH_MS - 100));
    press("2");
    expect(keyButton("Keep").className).toBe("ob-key keep is-hit is-on");
    expect(keyButton("Reject").className).toBe("ob-key reject");
    act(() => void vi.advanceTimersByTime(150));
    expect(keyButton("Keep").className).toBe("ob-key keep is-hit is-on");
    act(() => void vi.advanceTimersByTime(FLASH_MS));
    expect(keyButton("Keep").className).toBe("ob-key keep is-on");
  });

  it("a click toggles the verdict without a flash; the keys do nothing on other steps", async () => {
    const { user } = await setUp();
    await user.keyboard("1");
    expect(step()).toBe("Step 1 of 4");
    await user.keyboard("{Enter}");
    await user.click(keyButton("Keep"));
    expect(keyButton("Keep").className).toBe("ob-key keep is-on");
    expect(document.querySelector(".ob-tip")!.className).toBe("ob-tip is-done");
  });
});

describe("signing in from the last step", () => {
  it("while the browser sign-in runs, only Escape acts, and it cancels the sign-in", async () => {
    const { user, bridge, onDone } = await setUp();
    await user.keyboard("{Enter}{Enter}{Enter}");
    bridge.hold("sign_in");
    await user.click(screen.getByRole("button", { name: /Sign in with Pictrail/ }));
    await user.keyboard("{ArrowLeft}{Enter}{ArrowRight}");
    expect(step()).toBe("Step 4 of 4");
    expect(onDone).not.toHaveBeenCalled();
    await user.keyboard("{Escape}");
    expect(screen.getByRole("button", { name: /Sign in with Pictrail/ })).toBeTruthy();
    await user.keyboard("{ArrowLeft}");
    expect(step()).toBe("Step 3 of 4");
  });

  it("a sign-in that ends with a key finishes the tour with a toast; one that fails stays with its reason", async () => {
    const { user, bridge, onDone } = await setUp();
    await user.keyboard("{Enter}{Enter}{Enter}");
    bridge.fail("sign_in", "Couldn't open your browser.");
    await user.click(screen.getByRole("button", { name: /Sign in with Pictrail/ }));
    expect((await screen.findByRole("status")).textContent).toBe("Sign-in didn’t completeCouldn't open your browser.");
    expect(onDone).not.toHaveBeenCalled();

    bridge.answer("sign_in", "k1");
    await user.click(screen.getByRole("button", { name: /Sign in with Pictrail/ }));
    await vi.waitFor(() => expect(onDone).toHaveBeenCalledOnce());
    expect(screen.getAllByRole("status").map((t) => t.textContent)).toContain("Signed in to Pictrail");
    expect(screen.getByText(/Signed in to Pictrail/, { selector: ".ob-signed" })).toBeTruthy();
  });
});

describe("the window buttons", () => {
  it.each([
    ["inside the application", true, ["Minimize", "Maximize", "Close"]],
    ["in a browser", false, []],
  ])("are drawn on the tour's top strip %s", async (_, inShell, buttons) => {
    const bridge = new FakeBridge().answer("window:is_maximized", false);
    if (inShell) bridge.install();
    try {
      vi.resetModules();
      const { WelcomeTour: Tour } = await import("./WelcomeTour");
      const { ToastProvider: Toasts } = await import("../frame/Toaster");
      render(
        <Toasts>
          <Tour onDone={() => {}} store={createAccountStore({ invoke: bridge.invokeCommand, inShell, storage: memoryStorage() })} />
        </Toasts>,
      );
      const strip = document.querySelector(".onboard-strip")!;
      expect([...strip.querySelectorAll(".win-btn")].map((b) => b.getAttribute("aria-label"))).toEqual(buttons);
      if (!inShell) return;
      await userEvent.click(screen.getByRole("button", { name: "Close" }));
      await vi.waitFor(() => expect(bridge.calls("window:close")).toHaveLength(1));
    } finally {
      if (inShell) bridge.uninstall();
      vi.resetModules();
    }
  });
});
