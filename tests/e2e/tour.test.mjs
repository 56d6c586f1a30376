// The first run in the real application: the welcome tour with its logo and sample photos, finished once
// and never shown again, even after a restart; the Settings dialog's tabs; the tour replayed in the dark
// theme. Screenshots of every tour step and every Settings tab, light and dark, are left as artefacts.
import assert from "node:assert/strict";
import { test } from "node:test";

import { Key, freshDataHome, inPage, launch, screenshot, settled, shown, until } from "./harness.mjs";

/** What the tour shows now: its step text and whether each of its pictures has loaded. */
const tourState = (driver) =>
  inPage(driver, async () => {
    const card = document.querySelector(".onboard-card");
    if (!card) return null;
    const images = [...card.querySelectorAll("img")];
    // Thumbnails load lazily: wait for the ones the step shows.
    await Promise.all(images.map((img) => (img.complete ? null : img.decode().catch(() => {}))));
    return {
      step: card.querySelector(".visually-hidden")?.textContent,
      heading: card.querySelector("h1")?.textContent,
      images: images.map((img) => [img.getAttribute("src"), img.naturalWidth > 0]),
    };
  }).then((result) => result.value);

const press = (driver, ...keys) => driver.actions().sendKeys(...keys).perform();
const settingsShortcut = (driver) =>
  driver.actions().keyDown(Key.CONTROL).sendKeys(",").keyUp(Key.CONTROL).perform();
const settingsOpen = (driver) =>
  inPage(driver, () => document.querySelector('[role="dialog"][aria-label="Settings"]') !== null).then((r) => r.value);

/** Walks the tour from its first step to its last, checking each step's pictures; screenshots as `prefix`-N. */
async function walkTour(driver, prefix) {
  const headings = [];
  for (let step = 1; step <= 4; step++) {
    const state = await until(async () => {
      const now = await tourState(driver);
      return now?.step === `Step ${step} of 4` ? now : null;
    }, 5000, `step ${step}`);
    for (const [src, loaded] of state.images) assert.ok(loaded, `${src} loads on step ${step}`);
    headings.push(state.heading);
    if (step === 2) await press(driver, "2"); // the demo frame marked as a keeper
    await settled(driver);
    await screenshot(driver, `${prefix}-${step}`);
    if (step < 4) await press(driver, Key.ARROW_RIGHT);
  }
  return headings;
}

test("the first run shows the tour, and once it is finished never again", async (t) => {
  const dataHome = freshDataHome();
  const first = await launch({ dataHome });
  const { driver } = first;
  t.after(() => first.close().catch(() => {}));
  await shown(driver);

  await t.test("the tour is the only thing on screen, with its logo and sample photos", async () => {
    assert.equal(await inPage(driver, () => document.querySelector(".mode-host")).then((r) => r.value), null);
    await settingsShortcut(driver);
    assert.equal(await settingsOpen(driver), false);
    const headings = await walkTour(driver, "tour-light");
    assert.deepEqual(headings, [
      "Welcome to Pictrail",
      "One key per frame",
      "Suggestions stay on your machine",
      "Deliver when you’re ready",
    ]);
    const images = await inPage(driver, () => [...document.querySelectorAll(".onboard img")].length);
    assert.equal(images.value, 0, "the last step shows no photo");
  });

  await t.test("finishing it shows the modes and stores that it was seen", async () => {
    await press(driver, Key.ENTER);
    await until(async () => (await inPage(driver, () => document.querySelector(".mode-host") !== null)).value, 5000, "the modes");
    assert.equal((await inPage(driver, () => localStorage.getItem("pictrail.onboarded"))).value, "1");
  });

  await t.test("Settings opens with Ctrl and \",\"; each tab, light and dark", async () => {
    for (const theme of ["light", "dark"]) {
      await settingsShortcut(driver);
      await until(() => settingsOpen(driver), 5000, "Settings");
      if (theme === "dark") {
        // As a person would: the Dark choice of the General tab, which stores it and applies it at once.
        await (await driver.findElement({ css: ".ap-opt:nth-child(3)" })).click();
        assert.equal((await inPage(driver, () => document.documentElement.getAttribute("data-theme"))).value, "dark");
      }
      for (const tab of ["General", "Account", "About"]) {
        await (await driver.findElement({ xpath: `//nav[@aria-label='Settings sections']/button[normalize-space(.)='${tab}']` })).click();
        await settled(driver);
        await screenshot(driver, `settings-${tab.toLowerCase()}-${theme}`);
        if (tab !== "General") continue;
        await inPage(driver, () => document.querySelector(".settings-content").scrollTo(0, 1e6));
        await settled(driver);
        await screenshot(driver, `settings-general-end-${theme}`);
        // The shortcut sheet over the dialog: Escape closes the sheet only.
        await (await driver.findElement({ xpath: "//button[starts-with(normalize-space(.), 'View all')]" })).click();
        await settled(driver);
        await screenshot(driver, `shortcuts-${theme}`);
        await press(driver, Key.ESCAPE);
        const open = await inPage(driver, () => [
          document.querySelector('[aria-label="Keyboard shortcuts"]') !== null,
          document.querySelector('[aria-label="Settings"]') !== null,
        ]);
        assert.deepEqual(open.value, [false, true]);
      }
      const logo = await inPage(driver, () => document.querySelector(".about-hero img")?.naturalWidth ?? 0);
      assert.ok(logo.value > 0, "the logo loads");
      if (theme === "light") {
        await press(driver, Key.ESCAPE);
        await until(async () => !(await settingsOpen(driver)), 5000, "Settings closed");
      }
    }
  });

  await t.test("the notices list the typeface, the icons, the libraries and the sample photos", async () => {
    await (await driver.findElement({ xpath: "//button[normalize-space(.)='Notices']" })).click();
    const text = await until(async () => (await inPage(driver, () => document.querySelector(".notices-body pre")?.textContent ?? null)).value, 5000, "the notices");
    for (const part of ["SIL Open Font License", "ISC License", "React", "Pictrail demo samples"]) {
      assert.ok(text.includes(part), part);
    }
    await press(driver, Key.ESCAPE);
    assert.equal(await settingsOpen(driver), true, "Escape closes the notices first");
  });

  await t.test("Show again replays the tour over inert modes", async () => {
    await (await driver.findElement({ xpath: "//button[normalize-space(.)='Show again']" })).click();
    await until(async () => (await tourState(driver))?.step === "Step 1 of 4", 5000, "the tour again");
    assert.equal(await settingsOpen(driver), false);
    const inert = await inPage(driver, () => [...document.querySelectorAll(".mode-host")].map((host) => host.hasAttribute("inert")));
    assert.deepEqual(inert.value, [true, true]);
    await walkTour(driver, "tour-dark");
    await press(driver, Key.ENTER);
    await until(async () => (await tourState(driver)) === null, 5000, "the tour's end");
  });

  await first.close();

  await t.test("after a restart the modes come at once, without the tour", async () => {
    const second = await launch({ dataHome });
    try {
      await shown(second.driver);
      const seen = await inPage(second.driver, () => [
        document.querySelector(".onboard") !== null,
        document.querySelectorAll(".mode-host").length,
        document.documentElement.getAttribute("data-theme"),
      ]);
      assert.deepEqual(seen.value, [false, 2, "dark"]);
    } finally {
      await second.close();
    }
  });
});

test("the tour draws the window's own buttons, and its Close ends the application", async (t) => {
  const session = await launch();
  const { driver } = session;
  t.after(() => session.close().catch(() => {}));
  await shown(driver);
  const names = await inPage(driver, () => [...document.querySelectorAll(".onboard-strip .win-btn")].map((b) => b.getAttribute("aria-label")));
  assert.deepEqual(names.value, ["Minimize", "Maximize", "Close"]);
  // Pressed from the page: the application may end before WebDriver's own click had its answer.
  await inPage(driver, () => setTimeout(() => document.querySelector('.onboard-strip .win-btn[aria-label="Close"]').click(), 0));
  await until(() => session.process.exitCode !== null || session.process.signalCode !== null, 15000, "the application's end");
  assert.equal(session.process.exitCode, 0);
});
