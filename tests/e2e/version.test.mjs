// The version has one source, the page's package (ui/package.json): npm's lock file, CMake's project, the
// native side (which the shell reports as the application's version) and the page (Settings and About) all
// say the same.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import { Key, call, inPage, launch, pastTheTour, shown, until } from "./harness.mjs";

const ui = join(process.env.PICTRAIL_SOURCE_DIR, "ui");
const { version } = JSON.parse(readFileSync(join(ui, "package.json"), "utf8"));

test("the package, the lock file, the project, the native side and the page name one version", async () => {
  assert.match(version, /^\d+\.\d+\.\d+/);
  const lock = JSON.parse(readFileSync(join(ui, "package-lock.json"), "utf8"));
  assert.deepEqual([lock.version, lock.packages[""].version], [version, version]);
  // CMake's version is the release part: it takes no pre-release.
  assert.equal(process.env.PICTRAIL_PROJECT_VERSION, version.replace(/[-+].*$/, ""));

  const { driver, close } = await launch();
  try {
    assert.deepEqual(await call(driver, "app:version"), { value: version });
    await shown(driver);
    await pastTheTour(driver);
    await driver.actions().keyDown(Key.CONTROL).sendKeys(",").keyUp(Key.CONTROL).perform();
    const nav = await until(async () => (await inPage(driver, () =>
      document.querySelector(".settings-nav-foot")?.textContent ?? null)).value, 5000, "Settings");
    assert.equal(nav, `Pictrail ${version}`);
    await (await driver.findElement({ xpath: "//nav[@aria-label='Settings sections']/button[normalize-space(.)='About']" })).click();
    const about = await until(async () => (await inPage(driver, () =>
      document.querySelector(".about-hero .num")?.textContent ?? null)).value, 5000, "the About tab");
    assert.equal(about, `Version ${version}`);
  } finally {
    await close();
  }
});
