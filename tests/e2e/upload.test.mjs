// Auto-upload in the real application against our own gallery service: sign in from the view, pick the
// gallery and the watch folder, start, photos copied into the folder arrive in the gallery and in the log,
// stop, and signing out while watching stops the native watcher. One launch serves every step; the
// screenshots of the view signed out and signed in, light and dark, are left as artefacts.
import assert from "node:assert/strict";
import { createHash, randomBytes } from "node:crypto";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import { Key, freshDataHome, inPage, launch, pastTheTour, screenshot, settled, shown, until } from "./harness.mjs";
import { appProcess, fakeBrowserDesktop, sessionBus, startFakeGallery, threadNames } from "./service.mjs";

// The uploader sends a photo once it is whole: a JPEG of SOI, one scan of random data with no marker in it,
// and EOI serves.
const jpeg = (size) =>
  Buffer.concat([
    Buffer.from([0xff, 0xd8, 0xff, 0xda, 0x00, 0x02]),
    randomBytes(size).map((byte) => (byte === 0xff ? 0xfe : byte)),
    Buffer.from([0xff, 0xd9]),
  ]);
const photos = new Map(["DSC_0001.jpg", "DSC_0002.jpg", "DSC_0003.jpg"].map((name) => [name, jpeg(300_000)]));
const sha256 = (bytes) => createHash("sha256").update(bytes).digest("hex");

/** Clicks the button of the Auto-upload view whose text is `text`. */
async function click(driver, text) {
  const button = await until(async () => {
    const found = await driver.findElements({ xpath: `//div[contains(@class,'upload-mode')]//button[normalize-space(.)='${text}']` });
    return found[0] ?? null;
  }, 10000, `the button ${text}`);
  await button.click();
}

/** The view's state as a person reads it. */
const view = (driver) =>
  inPage(driver, () => {
    const page = document.querySelector(".upload-mode");
    const select = page.querySelector("select");
    return {
      pill: page.querySelector(".status-pill")?.textContent ?? null,
      gallery: select ? select.options[select.selectedIndex]?.text : null,
      // Empty while the view names the device's gallery before the account's list of galleries has come.
      galleryId: select ? select.value : null,
      folder: page.querySelector(".u-row-help.path")?.getAttribute("data-tip") ?? null,
      rows: [...page.querySelectorAll(".upload-row")].map((row) => `${row.className.replace("upload-row ", "")} ${row.textContent}`),
      counts: page.querySelector(".activity-counts")?.textContent ?? null,
      hero: page.querySelector(".u-page.is-hero") !== null,
    };
  }).then((result) => result.value);

// The watcher's thread names itself once it runs, which on a busy machine may be a moment after the start
// was answered and the view says "Watching".
const watcherRunning = (pid) => until(() => threadNames(pid).includes("folder-watch"), 10000, "the native watcher");

const theme = (driver, name) =>
  inPage(driver, (name) => document.documentElement.setAttribute("data-theme", name), name).then(() => settled(driver));

test("auto-upload against the gallery service", async (t) => {
  const service = await startFakeGallery();
  const dataHome = freshDataHome();
  fakeBrowserDesktop(dataHome);
  const watch = join(dataHome, "Card");
  mkdirSync(watch);
  const session = await launch({
    dataHome,
    env: {
      // No secret service: the key is kept for this run only, and nothing asks for a keyring password.
      DBUS_SESSION_BUS_ADDRESS: await sessionBus(),
      PICTRAIL_TEST_SITE_ORIGIN: service.base,
      PICTRAIL_TEST_DIALOG_OPEN: watch,
    },
  });
  const { driver } = session;
  t.after(() => session.close());
  await shown(driver);
  await pastTheTour(driver);

  await t.test("signed out, the view is one call to sign in; signing in turns it into the form", async () => {
    const tab = await driver.findElement({ xpath: "//div[contains(@class,'mode-tabs')]/button[normalize-space(.)='Auto-upload']" });
    await tab.click();
    await until(async () => (await view(driver)).hero, 5000, "the sign-in call");
    for (const name of ["light", "dark"]) {
      await theme(driver, name);
      await screenshot(driver, `upload-signed-out-${name}`);
    }
    await theme(driver, "light");

    await click(driver, "Sign in with Pictrail");
    // The refresh after sign-in brings the device's gallery ("Weddings", the service's g-1), then the list of
    // galleries it is chosen from.
    await until(async () => (await view(driver)).galleryId === "g-1", 30000, "signed in, with the device's gallery");
    assert.equal((await view(driver)).gallery, "Weddings");
    assert.equal((await view(driver)).pill, "Paused");
  });

  await t.test("choosing the gallery and the folder, then starting", async () => {
    const select = await driver.findElement({ css: ".upload-mode select" });
    await select.click();
    await (await driver.findElement({ css: ".upload-mode option[value='g-2']" })).click();
    await until(async () => (await view(driver)).gallery === "Portraits", 10000, "the gallery change");

    await click(driver, "Choose");
    await until(async () => (await view(driver)).folder === watch, 5000, "the chosen folder");
    assert.equal(await inPage(driver, () => localStorage.getItem("pictrail.folder")).then((r) => r.value), watch);

    await click(driver, "Start watching");
    await until(async () => (await view(driver)).pill === "Watching", 10000, "watching");
    const pid = appProcess(dataHome);
    assert.ok(pid, "the application's process");
    await watcherRunning(pid);
  });

  await t.test("photos copied into the folder arrive in the gallery and in the log", async () => {
    for (const [name, bytes] of photos) writeFileSync(join(watch, name), bytes);
    const state = await until(async () => {
      const now = await view(driver);
      return now.rows.filter((row) => row.startsWith("done ")).length === photos.size ? now : null;
    }, 60000, "every photo sent");
    assert.deepEqual([...state.rows].sort(), [...photos.keys()].map((name) => `done ${name}`).sort());
    assert.equal(state.counts, `${photos.size} sent`);

    const objects = await service.objects();
    assert.deepEqual(objects.map((o) => o.name).sort(), [...photos.keys()].sort());
    for (const object of objects) {
      assert.match(object.key, /^uploads\/g-2\//, "filed under the chosen gallery");
      assert.equal(object.sha256, sha256(photos.get(object.name)));
    }
    for (const name of ["light", "dark"]) {
      await theme(driver, name);
      await screenshot(driver, `upload-signed-in-${name}`);
    }
    await theme(driver, "light");
  });

  await t.test("Settings shows the signed-in account", async () => {
    await driver.actions().keyDown(Key.CONTROL).sendKeys(",").keyUp(Key.CONTROL).perform();
    await (await driver.findElement({ xpath: "//nav[@aria-label='Settings sections']/button[normalize-space(.)='Account']" })).click();
    const gallery = await until(async () => (await inPage(driver, () => document.querySelector(".s-value.muted")?.textContent ?? null)).value, 5000, "the Account tab");
    assert.equal(gallery, "Portraits");
    await settled(driver);
    await screenshot(driver, "settings-account-signed-in-light");
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await until(async () => (await inPage(driver, () => document.querySelector(".modal.settings") === null)).value, 5000, "Settings closed");
  });

  await t.test("stop, then a new start resets the counts and keeps the log", async () => {
    await click(driver, "Stop watching");
    await until(async () => (await view(driver)).pill === "Paused", 5000, "paused");
    await click(driver, "Start watching");
    const state = await until(async () => {
      const now = await view(driver);
      return now.pill === "Watching" ? now : null;
    }, 10000, "watching again");
    assert.equal(state.counts, "0 sent");
    assert.equal(state.rows.length, photos.size);
  });

  await t.test("signing out while watching stops the native watcher", async () => {
    const pid = appProcess(dataHome);
    await watcherRunning(pid);
    await (await driver.findElement({ css: ".upload-mode button[aria-label='Account']" })).click();
    await (await driver.findElement({ xpath: "//button[@role='menuitem'][normalize-space(.)='Sign out']" })).click();
    await until(async () => (await view(driver)).hero, 5000, "the sign-in call");
    assert.equal((await view(driver)).pill, null);
    await until(async () => !threadNames(pid).includes("folder-watch"), 10000, "the watcher's end");
  });
});
