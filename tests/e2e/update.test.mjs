// Updates end to end: the older test build, installed in a folder of the user's own, finds the newer one on
// a loopback https server, downloads and verifies it, puts it in place of itself and restarts as the new
// version; an update whose signature does not match its file is refused and the installed file stays.
// The page is driven through the shell's updater operations, as its updater module calls them. A test of
// the page's own offer toast and its "Update now" builds on the same pieces (updates.mjs): launchInstalled,
// then the toast in place of the calls below, then exeOf and attach() to follow the restart.
import assert from "node:assert/strict";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import { call, inPage, until } from "./harness.mjs";
import { exeOf, installOld, launchInstalled, newBuild, scratch, serveUpdate, sign } from "./updates.mjs";

test("an update is installed in place of the application, which restarts as the new version", async () => {
  const dir = scratch();
  const installed = installOld(dir);
  const server = await serveUpdate(dir, { version: "0.2.1", download: newBuild, signature: sign(newBuild, dir) });
  const app = await launchInstalled(installed, server);
  try {
    const driver = await app.attach();
    assert.deepEqual(await call(driver, "app:version"), { value: "0.2.0" });

    const offer = await call(driver, "updater:check");
    assert.deepEqual(offer, {
      value: { version: "0.2.1", currentVersion: "0.2.0", date: "2025-01-31T12:00:00Z", body: "A test update." },
    });
    assert.deepEqual(await call(driver, "updater:download_and_install", { version: "0.2.1" }), { value: null });
    assert.ok(readFileSync(installed).equals(readFileSync(newBuild)), "the installed file is the new build");
    assert.equal(exeOf(app.process.pid), `${installed} (deleted)`, "the old program still runs until the restart");

    // The restart replaces the process image: the call is not waited for.
    await driver.executeScript("window.__PICTRAIL__.invoke('process:restart'); return true;").catch(() => {});
    await until(() => exeOf(app.process.pid) === installed, 20000, "the restart from the new file");
    assert.equal(app.process.exitCode, null);

    const restarted = await app.attach();
    assert.deepEqual(await call(restarted, "app:version"), { value: "0.2.1" });
    assert.equal(await inPage(restarted, () => document.title).then((r) => r.value), "Pictrail");
    // The new version is the newest: nothing more is offered.
    assert.deepEqual(await call(restarted, "updater:check"), { value: null });
    assert.equal(server.requests.filter((path) => path === "/download/pictrail").length, 1);
  } finally {
    app.close();
    await server.close();
  }
});

test("an update whose signature does not match its file is refused and nothing is replaced", async () => {
  const dir = scratch();
  const installed = installOld(dir);
  const before = readFileSync(installed);
  // A good signature by the trusted key, but of another file than the one served.
  const other = join(dir, "other");
  writeFileSync(other, "not the update");
  const server = await serveUpdate(dir, { version: "0.2.1", download: newBuild, signature: sign(other, dir) });
  const app = await launchInstalled(installed, server);
  try {
    const driver = await app.attach();
    assert.equal((await call(driver, "updater:check")).value.version, "0.2.1");
    const refused = await call(driver, "updater:download_and_install", { version: "0.2.1" });
    assert.match(refused.rejected, /signature does not match the downloaded file/);
    assert.ok(readFileSync(installed).equals(before), "the installed file is unchanged");
    assert.equal(exeOf(app.process.pid), installed);
    assert.deepEqual(await call(driver, "app:version"), { value: "0.2.0" });
  } finally {
    app.close();
    await server.close();
  }
});
