// Updates end to end, as a person meets them: the older test build, installed in a folder of the user's own,
// finds the newer one on a loopback https server 5 s after its main view shows and offers it in a toast;
// "Check now" in Settings offers it again; "Update now" downloads and verifies it, puts it in place of the
// installed file and restarts as the new version. An update whose signature does not match its file is
// refused with the page's toast, and the installed file stays; while its download runs, the offer says so.
// Screenshots of the offer, light and dark, and of the download running.
import assert from "node:assert/strict";
import { readFileSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import { Key, call, inPage, pastTheTour, screenshot, settled, shown, until } from "./harness.mjs";
import { exeOf, installOld, launchInstalled, newBuild, scratch, serveUpdate, sign } from "./updates.mjs";

const OFFER = "Pictrail 0.2.1 is available";

/** The toasts on screen (not leaving), oldest first: {title, description, tone, action}. */
const toasts = (driver) =>
  inPage(driver, () =>
    [...document.querySelectorAll(".toast:not(.is-leaving)")].map((toast) => ({
      title: toast.querySelector(".toast-title")?.textContent,
      description: toast.querySelector(".toast-desc")?.textContent ?? null,
      tone: ["info", "success", "error"].find((tone) => toast.classList.contains(tone)),
      action: toast.querySelector(".toast-text + .btn:not(.toast-close)")?.textContent ?? null,
    })),
  ).then((result) => result.value);

/** Waits until `count` toasts titled `title` are on screen; returns the first. */
const toastTitled = (driver, title, { count = 1, timeout = 10000 } = {}) =>
  until(async () => {
    const matching = (await toasts(driver)).filter((toast) => toast.title === title);
    return matching.length >= count ? matching[0] : null;
  }, timeout, `${count} toast(s) "${title}"`);

/** The launch-time check runs 5 s after the main view first shows: allow for a loaded machine. */
const launchOffer = (driver) => toastTitled(driver, OFFER, { timeout: 30000 });

/** Presses "Update now" on the first offer on screen. */
async function updateNow(driver) {
  const button = await driver.findElement({
    xpath: `//div[contains(@class,'toast')][.//div[@class='toast-title' and .='${OFFER}']]//button[normalize-space(.)='Update now']`,
  });
  await button.click();
}

/** Opens Settings on its About tab and presses "Check now". */
async function checkNow(driver) {
  await driver.actions().keyDown(Key.CONTROL).sendKeys(",").keyUp(Key.CONTROL).perform();
  const about = "//nav[@aria-label='Settings sections']/button[normalize-space(.)='About']";
  const tab = await until(async () => (await driver.findElements({ xpath: about }))[0], 5000, "Settings");
  await tab.click();
  await (await driver.findElement({ xpath: "//button[normalize-space(.)='Check now']" })).click();
}

/** The main view of a returning user (the welcome tour seen), on a page whose window is shown. */
async function mainView(driver) {
  await shown(driver);
  await pastTheTour(driver);
}

test("the page offers the update, installs it with Update now, and the application restarts as the new version", async () => {
  const dir = scratch();
  const installed = installOld(dir);
  const oldFile = statSync(installed);
  const server = await serveUpdate(dir, { version: "0.2.1", download: newBuild, signature: sign(newBuild, dir) });
  const app = await launchInstalled(installed, server);
  try {
    const driver = await app.attach();
    assert.deepEqual(await call(driver, "app:version"), { value: "0.2.0" });
    await mainView(driver);

    // At launch: one sticky offer.
    assert.deepEqual(await launchOffer(driver), {
      title: OFFER,
      description: "Installs in the background, then restarts.",
      tone: "info",
      action: "Update now",
    });
    await settled(driver);
    await screenshot(driver, "update-offer-light");
    await inPage(driver, () => document.documentElement.setAttribute("data-theme", "dark"));
    await settled(driver);
    await screenshot(driver, "update-offer-dark");
    await inPage(driver, () => document.documentElement.setAttribute("data-theme", "light"));

    // "Check now" offers the same version once more.
    await checkNow(driver);
    await toastTitled(driver, OFFER, { count: 2 });
    await driver.actions().sendKeys(Key.ESCAPE).perform();

    // What the page keeps must outlive the restart.
    await inPage(driver, () => localStorage.setItem("pictrail.folder", "/home/me/Incoming photos"));
    await updateNow(driver);
    // Replaced (a new file at the same path), then started again from it: the same process, the new program.
    await until(() => exeOf(app.process.pid) === installed && statSync(installed).ino !== oldFile.ino, 60000, "the restart as the new program");
    assert.ok(readFileSync(installed).equals(readFileSync(newBuild)), "the installed file is the new build");
    assert.equal(statSync(installed).mode, oldFile.mode, "the installed file keeps its permissions");
    assert.equal(app.process.exitCode, null);

    const restarted = await app.attach();
    assert.deepEqual(await call(restarted, "app:version"), { value: "0.2.1" });
    await shown(restarted);
    assert.equal((await inPage(restarted, () => localStorage.getItem("pictrail.folder"))).value, "/home/me/Incoming photos");
    // The new version is the newest: "Check now" says so.
    await until(() => inPage(restarted, () => document.querySelector(".mode-host") !== null).then((r) => r.value), 10000, "the modes");
    await checkNow(restarted);
    assert.equal((await toastTitled(restarted, "You’re on the latest version")).tone, "success");
    assert.deepEqual((await toasts(restarted)).filter((toast) => toast.title === OFFER), []);
    assert.equal(server.requests.filter((path) => path === "/download/pictrail").length, 1, "downloaded once");
  } finally {
    await app.close();
    await server.close();
  }
});

test("an update whose signature does not match its file is refused with the page's toast, and nothing is replaced", async () => {
  const dir = scratch();
  const installed = installOld(dir);
  const before = readFileSync(installed);
  // A good signature by the trusted key, but of another file than the one served.
  const other = join(dir, "other");
  writeFileSync(other, "not the update");
  const server = await serveUpdate(dir, { version: "0.2.1", download: newBuild, signature: sign(other, dir), held: true });
  const app = await launchInstalled(installed, server);
  try {
    const driver = await app.attach();
    await mainView(driver);
    // Offered on demand, without waiting for the launch-time check.
    await checkNow(driver);
    await toastTitled(driver, OFFER);
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await updateNow(driver);
    // The download is held by the server: the offer shows it running, and for how long it may.
    await until(() => server.requests.includes("/download/pictrail"), 30000, "the download's request");
    const running = await toastTitled(driver, OFFER);
    assert.deepEqual(running, {
      title: OFFER,
      description: "Downloading… It stops if it takes longer than 10 minutes.",
      tone: "info",
      action: null,
    });
    assert.equal((await inPage(driver, () => document.querySelectorAll(".toast .spinner").length)).value, 1);
    await settled(driver);
    await screenshot(driver, "update-downloading-light");
    server.release();
    const refused = await toastTitled(driver, "Update didn’t complete", { timeout: 30000 });
    assert.equal(refused.tone, "error");
    assert.match(refused.description, /signature does not match the downloaded file/);
    await settled(driver);
    await screenshot(driver, "update-refused-light");

    assert.ok(readFileSync(installed).equals(before), "the installed file is unchanged");
    assert.equal(exeOf(app.process.pid), installed);
    assert.deepEqual(await call(driver, "app:version"), { value: "0.2.0" });
    assert.equal(server.requests.filter((path) => path === "/download/pictrail").length, 1);
  } finally {
    await app.close();
    await server.close();
  }
});
