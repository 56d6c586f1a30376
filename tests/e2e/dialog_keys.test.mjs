// Keys meant for the dialog on top reach only that dialog, in the real application against our fake
// service: with the send picker open and Settings opened over it by its shortcut, Enter (also when it
// confirms a new device name) sends no keeper; Escape closes Settings first, then the picker. Screenshots:
// dialog-keys-picker.png and dialog-keys-settings.png (Settings over the picker).
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";

import { Key, clickText, inPage, launch, screenshot, settled, shown, signedInPastTheTour, until } from "./harness.mjs";
import { sessionBus, startFakeGallery } from "./service.mjs";

const generator = process.env.PICTRAIL_FIXTURE_GEN;
if (!generator) throw new Error("PICTRAIL_FIXTURE_GEN must name the fixture generator");

const root = mkdtempSync(join(tmpdir(), "pictrail-e2e-keys-"));
process.on("exit", () => rmSync(root, { recursive: true, force: true }));
const shoot = join(root, "Portraits");
mkdirSync(shoot);
for (let i = 0; i < 3; i++) {
  execFileSync(generator, ["jpeg", join(shoot, `IMG_${i + 1}.jpg`), "--size", "1200x800", "--seed", String(i + 1),
    "--date", `2024:06:01 10:00:0${i}`]);
}

/** What the window shows of the dialogs and the sending, read in one go. */
function dialogs(driver) {
  return inPage(driver, () => ({
    picker: document.querySelector("[role=dialog][aria-label='Send keepers'] h2")?.textContent ?? null,
    settings: document.querySelector("[role=dialog][aria-label=Settings]") !== null,
    name: document.querySelector(".settings .s-value")?.textContent ?? null,
    editing: document.querySelector("input[name=device-name]") !== null,
    toasts: [...document.querySelectorAll(".toast .toast-title")].map((title) => title.textContent),
  })).then((result) => result.value);
}

const press = (driver, ...keys) => driver.actions().sendKeys(...keys).perform();

test("Enter in Settings over the send picker sends nothing", async (t) => {
  const gallery = await startFakeGallery();
  const env = {
    DBUS_SESSION_BUS_ADDRESS: await sessionBus(),
    PICTRAIL_TEST_DIALOG_OPEN: shoot,
    PICTRAIL_TEST_SITE_ORIGIN: gallery.base,
  };
  const session = await launch({ env });
  t.after(() => session.close().catch(() => {}));
  const { driver } = session;
  await shown(driver);
  await signedInPastTheTour(driver, "device-key-1");

  await clickText(driver, "button", "Choose a folder");
  await until(async () => (await inPage(driver, () => document.querySelector(".strip .thumb.current"))).value,
    30000, "the culling layout");
  await press(driver, "2", "2", "2");
  await until(async () => (await inPage(driver, () => document.querySelector(".toolbar .btn-primary")?.textContent))
    .value?.includes("3"), 10000, "three keepers");
  await clickText(driver, ".toolbar .btn-primary", "Send");
  await until(async () => (await inPage(driver, () => document.querySelectorAll(".gallery-row").length)).value === 2,
    20000, "the galleries");

  await settled(driver);
  await screenshot(driver, "dialog-keys-picker");
  await driver.actions().keyDown(Key.CONTROL).sendKeys(",").keyUp(Key.CONTROL).perform();
  await until(async () => (await dialogs(driver)).settings, 10000, "Settings");
  await press(driver, Key.ENTER, Key.ARROW_DOWN, Key.ENTER);
  await clickText(driver, ".settings-tab", "Account");
  await until(async () => (await dialogs(driver)).name === "Studio PC", 10000, "the device's name");
  await clickText(driver, "button[aria-label='Rename device']", "");
  await until(async () => (await dialogs(driver)).editing, 10000, "the name field");
  await press(driver, ...Array("Studio PC".length).fill(Key.BACK_SPACE), "Studio Mac", Key.ENTER);
  // The renaming has been taken: every key before it has been handled by now.
  let state = await until(async () => {
    const shown = await dialogs(driver);
    return shown.name === "Studio Mac" && shown;
  }, 10000, "the new name").catch(async (error) => {
    const field = (await inPage(driver, () => document.querySelector("input[name=device-name]")?.value)).value;
    throw new Error(`${error.message}: ${JSON.stringify({ ...(await dialogs(driver)), field })}`);
  });
  assert.equal(state.picker, "Send 3 keepers");
  await settled(driver);
  await screenshot(driver, "dialog-keys-settings");

  await press(driver, Key.ESCAPE);
  state = await until(async () => {
    const shown = await dialogs(driver);
    return !shown.settings && shown;
  }, 10000, "Settings to close");
  assert.equal(state.picker, "Send 3 keepers");
  assert.deepEqual(await gallery.objects(), []);
  assert.ok(!state.toasts.some((title) => title.startsWith("Sent")), JSON.stringify(state.toasts));
  await press(driver, Key.ESCAPE);
  await until(async () => (await dialogs(driver)).picker === null, 10000, "the picker to close");

  // Sent once, on purpose: the service holds the three keepers, and no more.
  await clickText(driver, ".toolbar .btn-primary", "Send");
  await until(async () => (await inPage(driver, () => document.querySelectorAll(".gallery-row").length)).value === 2,
    20000, "the galleries");
  await clickText(driver, ".gallery-row", "Weddings");
  await until(async () => (await dialogs(driver)).toasts.includes("Sent 3 keepers to your gallery"), 60000,
    "the keepers sent");
  assert.deepEqual((await gallery.objects()).map((o) => o.name).sort(), ["IMG_1.jpg", "IMG_2.jpg", "IMG_3.jpg"]);
});
