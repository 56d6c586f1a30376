// The window at start-up when the page never shows it: created hidden and undecorated at 1240 x 820, shown
// by the reveal about 2 s later; it cannot be made smaller than 1000 x 600.
//
// The reveal is held back until the test has looked at the hidden window (PICTRAIL_TEST_REVEAL_GATE): on a
// busy machine the WebDriver session may well take longer than 2 s to begin.
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import { call, freshDataHome, inPage, launch, until } from "./harness.mjs";

test("the reveal shows a window the page never shows", async () => {
  const gate = join(freshDataHome(), "reveal-gate");
  const session = await launch({
    env: {
      PICTRAIL_TEST_HOLD_WINDOW: "1",
      PICTRAIL_TEST_REVEAL_GATE: gate,
      PICTRAIL_TEST_DIALOG_OPEN: "/shoots/Wedding",
    },
  });
  const { driver } = session;
  try {
    assert.deepEqual(await call(driver, "window:is_visible"), { value: false });
    assert.deepEqual(await call(driver, "window:is_decorated"), { value: false });
    assert.deepEqual(await call(driver, "window:inner_size"), { value: { width: 1240, height: 820 } });
    // The page has rendered and asked to be shown; the hook refused it.
    assert.deepEqual(await inPage(driver, () => [document.visibilityState, window.__pictrailBoot ?? null]), {
      value: ["hidden", null],
    });

    // Commands and the dialog answer while the window is hidden (the picker's answer is the test hook's).
    assert.deepEqual(await call(driver, "dialog:open", { directory: true, title: "Choose a shoot folder" }),
      { value: "/shoots/Wedding" });

    writeFileSync(gate, "");
    await until(async () => (await call(driver, "window:is_visible")).value, 30000, "the reveal");
    assert.equal(await inPage(driver, () => document.visibilityState).then((r) => r.value), "visible");

    await driver.manage().window().setRect({ width: 800, height: 400 });
    const small = await inPage(driver, () => [window.innerWidth, window.innerHeight]);
    assert.deepEqual(small, { value: [1000, 600] });
    await driver.manage().window().setRect({ width: 1400, height: 900 });
    const large = await until(async () => {
      const { value } = await inPage(driver, () => [window.innerWidth, window.innerHeight]);
      return value[0] === 1400 ? value : null;
    }, 30000, "the larger size");
    assert.deepEqual(large, [1400, 900]);
  } finally {
    await session.close();
  }
});
