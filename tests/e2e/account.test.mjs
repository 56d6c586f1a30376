// The account in the real application: signing in against our own gallery service with a fake browser,
// the device's name in the account menu, sign-out, and the device key across a restart, with a secret
// service (kept) and without one (this run only, and the page says so).
import assert from "node:assert/strict";
import { hostname } from "node:os";
import { test } from "node:test";

import { Key, call, freshDataHome, inPage, launch, pastTheTour, screenshot, shown, until } from "./harness.mjs";
import { fakeBrowserDesktop, sessionBus, startFakeGallery } from "./service.mjs";

async function signIn(driver) {
  const signInButton = await until(async () => {
    const found = await driver.findElements({ xpath: "//header//button[normalize-space(.)='Sign in']" });
    return found[0] ?? null;
  }, 10000, "the Sign in button");
  await signInButton.click();
  await until(async () => (await driver.findElements({ css: 'button[aria-label="Account"]' })).length > 0, 30000, "signed in");
}

async function menuText(driver) {
  await (await driver.findElement({ css: 'button[aria-label="Account"]' })).click();
  // Its text as the page has it (WebDriver reads no text while the menu still fades in).
  return until(async () => (await inPage(driver, () => document.querySelector(".account-menu")?.textContent)).value, 5000, "the menu");
}

/** Renames the device from the Account tab of Settings (opened from the account menu), and closes Settings. */
async function rename(driver, name) {
  if (!(await inPage(driver, () => !!document.querySelector(".account-menu"))).value) await menuText(driver);
  await (await driver.findElement({ xpath: "//button[@role='menuitem'][contains(., 'Settings')]" })).click();
  const tab = await until(async () => (await driver.findElements({ xpath: "//button[contains(@class,'settings-tab')][normalize-space(.)='Account']" }))[0] ?? null,
    5000, "the Account tab");
  await tab.click();
  await (await until(async () => (await driver.findElements({ css: 'button[aria-label="Rename device"]' }))[0] ?? null, 5000,
    "the rename button")).click();
  const field = await until(async () => (await driver.findElements({ css: 'input[name="device-name"]' }))[0] ?? null, 5000, "the name field");
  await field.clear();
  await field.sendKeys(name, Key.ENTER);
  await until(async () => (await inPage(driver, () =>
    document.querySelector('button[aria-label="Account"]')?.getAttribute("data-tip"))).value === name, 10000, "the new name");
  await driver.actions().sendKeys(Key.ESCAPE).perform();
  await until(async () => (await inPage(driver, () => !document.querySelector('[role="dialog"][aria-label="Settings"]'))).value, 5000,
    "Settings closed");
}

const deviceName = hostname();

/**
 * A returning user's first launch against our own gallery service, on a session bus with or without a
 * secret service, signed in through the fake browser. The same env and dataHome launch it again.
 */
async function signedIn(keyring) {
  const { base: service } = await startFakeGallery();
  const bus = await sessionBus({ keyring });
  const dataHome = freshDataHome();
  fakeBrowserDesktop(dataHome);
  const env = { DBUS_SESSION_BUS_ADDRESS: bus, PICTRAIL_TEST_SITE_ORIGIN: service };
  const first = await launch({ env, dataHome });
  try {
    await shown(first.driver);
    await pastTheTour(first.driver);
    await signIn(first.driver);
  } catch (error) {
    await first.close();
    throw error;
  }
  return { env, dataHome, first };
}

test("signing in with a secret service: named in the menu, kept across a restart, deleted on sign-out", async () => {
  const { env, dataHome, first } = await signedIn(true);
  try {
    const toast = await until(async () => (await inPage(first.driver, () => document.querySelector(".toast.success")?.textContent)).value, 10000, "the toast");
    assert.match(toast, /Signed in to Pictrail/);
    // The refresh after sign-in brings the device's name (the computer's, set by the sign-in).
    await until(async () => (await inPage(first.driver, () =>
      document.querySelector('button[aria-label="Account"]')?.getAttribute("data-tip"))).value === deviceName, 10000, "the device's name");
    assert.ok((await menuText(first.driver)).includes(deviceName));
    assert.deepEqual((await call(first.driver, "read_device_key")).value.protected, true);
  } finally {
    await first.close();
  }

  const second = await launch({ env, dataHome });
  try {
    await shown(second.driver);
    await until(async () => (await second.driver.findElements({ css: 'button[aria-label="Account"]' })).length > 0, 15000, "signed in after the restart");
    // Inside the application the key is never in local storage.
    const stored = await inPage(second.driver, () => Object.keys(localStorage).filter((key) => key !== "pictrail.onboarded"));
    assert.deepEqual(stored.value, []);
    await until(async () => (await inPage(second.driver, () =>
      document.querySelector('button[aria-label="Account"]')?.getAttribute("data-tip"))).value === deviceName, 10000, "the device's name");
    const text = await menuText(second.driver);
    assert.ok(text.includes(deviceName), text);
    assert.doesNotMatch(text, /sign in again/);

    // The longest name the rename field takes: the menu keeps its width and every item on screen, the name
    // cut with an ellipsis and whole in its tooltip.
    const longName = "Studio workstation in the back room ".repeat(4).slice(0, 120);
    await rename(second.driver, longName);
    await menuText(second.driver);
    const layout = (await inPage(second.driver, () => {
      const box = (el) => el.getBoundingClientRect();
      const menu = document.querySelector(".account-menu");
      const name = menu.querySelector(".account-name");
      return {
        menu: box(menu).width,
        window: innerWidth,
        outside: [menu, ...menu.querySelectorAll("[role=menuitem]")].filter((el) => box(el).left < 0 || box(el).right > innerWidth).length,
        cut: name.scrollWidth > name.clientWidth && getComputedStyle(name).textOverflow === "ellipsis",
        tip: name.getAttribute("data-tip"),
      };
    })).value;
    assert.ok(layout.menu <= 300, `the menu is ${layout.menu} px wide`);
    assert.equal(layout.outside, 0, "the menu and its items are within the window");
    assert.ok(layout.cut, "the name is cut with an ellipsis");
    assert.equal(layout.tip, longName);
    await screenshot(second.driver, "account-menu-long-name");
    await (await second.driver.findElement({ xpath: "//button[@role='menuitem'][normalize-space(.)='Sign out']" })).click();
    await until(async () => (await second.driver.findElements({ xpath: "//header//button[normalize-space(.)='Sign in']" })).length > 0, 10000, "signed out");
    await until(async () => (await call(second.driver, "read_device_key")).value.key === null, 10000, "the key gone from the secret service");
  } finally {
    await second.close();
  }
});

test("without a secret service the key lasts this run only, and the page says so once", async () => {
  const { env, dataHome, first } = await signedIn(false);
  try {
    assert.deepEqual((await call(first.driver, "read_device_key")).value.protected, false);
    const text = await menuText(first.driver);
    assert.match(text, /sign in again after Pictrail closes/);
    await (await first.driver.findElement({ xpath: "//button[normalize-space(.)='Got it']" })).click();
    assert.equal((await first.driver.findElements({ css: ".account-note" })).length, 0);
  } finally {
    await first.close();
  }

  const second = await launch({ env, dataHome });
  try {
    await shown(second.driver);
    assert.deepEqual((await call(second.driver, "read_device_key")).value.key, null);
    await until(async () => (await second.driver.findElements({ xpath: "//header//button[normalize-space(.)='Sign in']" })).length > 0, 10000, "signed out after the restart");
  } finally {
    await second.close();
  }
});
