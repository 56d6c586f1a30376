// The account in the real application: signing in against our own gallery service with a fake browser,
// the device's name in the account menu, sign-out, and the device key across a restart, with a secret
// service (kept) and without one (this run only, and the page says so).
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { chmodSync, mkdirSync, writeFileSync } from "node:fs";
import { hostname } from "node:os";
import { join } from "node:path";
import { test } from "node:test";

import { call, freshDataHome, inPage, launch, pastTheTour, shown, until } from "./harness.mjs";

const fakeGallery = process.env.PICTRAIL_FAKE_GALLERY;
if (!fakeGallery) throw new Error("PICTRAIL_FAKE_GALLERY must name the fake gallery service");

const owned = [];
process.on("exit", () => owned.forEach((child) => child.exitCode === null && child.kill("SIGTERM")));

/** Starts a process and resolves with the first line it prints. */
function firstLine(command, args, env) {
  const child = spawn(command, args, { env, stdio: ["ignore", "pipe", "ignore"] });
  owned.push(child);
  return new Promise((resolve, reject) => {
    let text = "";
    child.stdout.on("data", (chunk) => {
      text += chunk;
      if (text.includes("\n")) {
        child.stdout.destroy();
        child.unref(); // ended on exit; it must not keep the test process alive
        resolve(text.split("\n")[0].trim());
      }
    });
    child.once("exit", (code) => reject(new Error(`${command} ended with ${code}`)));
  });
}

/**
 * A session bus of our own. With `keyring`, an unlocked secret service runs on it; without, the bus
 * starts no services at all, so there is no secret service.
 */
async function sessionBus(keyring) {
  const dir = freshDataHome();
  const config = join(dir, "bus.conf");
  writeFileSync(config, `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:dir=${dir}</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>`);
  const address = await firstLine("dbus-daemon", ["--config-file", config, "--nofork", "--print-address=1"], process.env);
  if (keyring) {
    const home = join(dir, "home");
    mkdirSync(home);
    const env = { ...process.env, HOME: home, XDG_DATA_HOME: join(home, "data"), DBUS_SESSION_BUS_ADDRESS: address };
    const started = spawnSync("gnome-keyring-daemon", ["--unlock", "--components=secrets"], { env, input: "test-password", encoding: "utf8", timeout: 20000 });
    assert.equal(started.status, 0, started.stderr);
    for (const line of started.stdout.split("\n")) {
      const pid = /^GNOME_KEYRING_PID=(\d+)/.exec(line);
      if (pid) process.on("exit", () => { try { process.kill(Number(pid[1])); } catch { /* gone */ } });
    }
  }
  return address;
}

/** A desktop whose default browser follows the service's redirect back to the sign-in listener, as a browser would. */
function fakeBrowserDesktop(dataHome) {
  const bin = join(dataHome, "bin");
  mkdirSync(bin, { recursive: true });
  const browser = join(bin, "fake-browser");
  writeFileSync(browser, `#!/bin/sh\nexec curl -sS -L -o /dev/null "$1"\n`);
  chmodSync(browser, 0o755);
  const applications = join(dataHome, "data", "applications");
  mkdirSync(applications, { recursive: true });
  writeFileSync(join(applications, "pictrail-fake-browser.desktop"),
    `[Desktop Entry]\nType=Application\nName=Fake browser\nExec=${browser} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n`);
  mkdirSync(join(dataHome, "config"), { recursive: true });
  writeFileSync(join(dataHome, "config", "mimeapps.list"),
    "[Default Applications]\nx-scheme-handler/http=pictrail-fake-browser.desktop\nx-scheme-handler/https=pictrail-fake-browser.desktop\n");
}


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

const deviceName = hostname();

/**
 * A returning user's first launch against our own gallery service, on a session bus with or without a
 * secret service, signed in through the fake browser. The same env and dataHome launch it again.
 */
async function signedIn(keyring) {
  const service = await firstLine(fakeGallery, [], process.env);
  const bus = await sessionBus(keyring);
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
