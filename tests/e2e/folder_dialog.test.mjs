// Where the folder dialogs start in the real application: the shoot folder's and the watch folder's, in
// the parent of the folder chosen last, else in the user's Pictures folder (the desktop's user-dirs file),
// else at home. WebDriver cannot see a native dialog: the dialog answers through its test hook and writes
// where it starts to a file.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import { call, freshDataHome, inPage, launch, shown, signedInPastTheTour, until } from "./harness.mjs";
import { sessionBus } from "./service.mjs";

/** Clicks the page's button whose text is `text` (inside `scope`, a selector). */
async function click(driver, scope, text) {
  await until(async () => (await inPage(driver, (scope, text) => {
    const button = [...document.querySelectorAll(`${scope} button`)].find((b) => b.textContent.trim() === text && !b.disabled);
    button?.click();
    return !!button;
  }, scope, text)).value, 10000, `the button ${text}`);
}

test("the folder dialogs start near the folder chosen last, else in Pictures, else at home", async (t) => {
  const dataHome = freshDataHome();
  const pictures = join(dataHome, "Pictures");
  const shoots = join(dataHome, "shoots");
  const wedding = join(shoots, "Wedding");
  const report = join(dataHome, "dialog-start");
  mkdirSync(pictures, { recursive: true });
  mkdirSync(wedding, { recursive: true });
  mkdirSync(join(dataHome, "config"), { recursive: true });
  writeFileSync(join(dataHome, "config", "user-dirs.dirs"), `XDG_PICTURES_DIR="${pictures}"\n`);

  /** Where the next folder dialog starts, once `open` has opened it. */
  async function startOf(open) {
    rmSync(report, { force: true });
    await open();
    return until(() => (existsSync(report) ? readFileSync(report, "utf8") : null), 10000, "the dialog's start");
  }

  // A session bus that starts no secret service: the device key (which Auto-upload's folder row needs) is
  // then held for this run only.
  const env = { DBUS_SESSION_BUS_ADDRESS: await sessionBus(), PICTRAIL_TEST_DIALOG_OPEN: wedding, PICTRAIL_TEST_DIALOG_START: report };
  const session = await launch({ dataHome, env });
  const { driver } = session;
  t.after(() => session.close());
  await shown(driver);
  await signedInPastTheTour(driver, "device-key-1");

  await t.test("the shell's dialog: the parent of the folder given, else Pictures", async () => {
    const open = (args) => () => call(driver, "dialog:open", { directory: true, ...args });
    assert.equal(await startOf(open({})), pictures);
    assert.equal(await startOf(open({ defaultPath: wedding })), shoots);
    assert.equal(await startOf(open({ defaultPath: join(dataHome, "gone", "Wedding") })), pictures);
  });

  await t.test("the shoot folder's dialog: Pictures for a new user, then the last folder's parent", async () => {
    assert.equal(await startOf(() => click(driver, ".empty", "Choose a folder")), pictures);
    // A returning user, whose last folder is in the recent list.
    await inPage(driver, (path) => localStorage.setItem("pictrail.bins", JSON.stringify([{ path, name: "Wedding", count: 3 }])), wedding);
    await driver.navigate().refresh();
    assert.equal(await startOf(() => click(driver, ".empty", "Choose a folder")), shoots);
  });

  await t.test("the watch folder's dialog: Pictures with none chosen, then the chosen one's parent", async () => {
    await inPage(driver, () => localStorage.removeItem("pictrail.folder"));
    await click(driver, ".mode-tabs", "Auto-upload");
    assert.equal(await startOf(() => click(driver, ".upload-mode", "Choose")), pictures);
    assert.equal(await startOf(() => click(driver, ".upload-mode", "Change")), shoots);
  });
});
