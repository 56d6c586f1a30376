// Our own gallery service (tools/fake_gallery, found in PICTRAIL_FAKE_GALLERY) for end-to-end tests, a
// session bus of a test's own (with or without a secret service), a desktop whose default browser completes
// the service's sign-in as a browser would, and the threads of the application under test.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { chmodSync, mkdirSync, readFileSync, readdirSync, readlinkSync, realpathSync, writeFileSync } from "node:fs";
import { join } from "node:path";

import { app, freshDataHome } from "./harness.mjs";

const owned = [];
process.on("exit", () => owned.forEach((child) => child.exitCode === null && child.kill("SIGTERM")));

/**
 * Starts a program and resolves with the first line it prints. It runs for the whole test process without
 * keeping it alive, and is ended when the process exits.
 */
function firstLine(command, args) {
  const child = spawn(command, args, { stdio: ["ignore", "pipe", "ignore"] });
  owned.push(child);
  return new Promise((resolve, reject) => {
    let text = "";
    child.stdout.on("data", (chunk) => {
      text += chunk;
      if (text.includes("\n")) {
        child.stdout.destroy();
        child.unref();
        resolve(text.split("\n")[0].trim());
      }
    });
    child.once("exit", (code) => reject(new Error(`${command} ended with ${code}`)));
  });
}

/**
 * A session bus of our own, for a launch's DBUS_SESSION_BUS_ADDRESS. With `keyring`, an unlocked secret
 * service runs on it; without, the bus starts no services at all, so there is no secret service (and none
 * that could ask for a password nobody types).
 */
export async function sessionBus({ keyring = false } = {}) {
  const dir = freshDataHome();
  const config = join(dir, "bus.conf");
  writeFileSync(config, `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:dir=${dir}</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>`);
  const address = await firstLine("dbus-daemon", ["--config-file", config, "--nofork", "--print-address=1"]);
  if (keyring) {
    const home = join(dir, "home");
    mkdirSync(home);
    const env = { ...process.env, HOME: home, XDG_DATA_HOME: join(home, "data"), DBUS_SESSION_BUS_ADDRESS: address };
    const started = spawnSync("gnome-keyring-daemon", ["--unlock", "--components=secrets"], {
      env,
      input: "test-password",
      encoding: "utf8",
      timeout: 20000,
    });
    assert.equal(started.status, 0, started.stderr);
    for (const line of started.stdout.split("\n")) {
      const pid = /^GNOME_KEYRING_PID=(\d+)/.exec(line);
      if (pid) process.on("exit", () => { try { process.kill(Number(pid[1])); } catch { /* gone */ } });
    }
  }
  return address;
}

/** Starts the fake gallery service; resolves with its base address and a reader of what it stored. */
export async function startFakeGallery() {
  const program = process.env.PICTRAIL_FAKE_GALLERY;
  if (!program) throw new Error("PICTRAIL_FAKE_GALLERY must name the fake gallery service");
  const base = await firstLine(program, []);
  return {
    base,
    /** The uploaded objects ({key, name, size, sha256}), in completion order. */
    async objects() {
      const response = await fetch(`${base}/_stats`);
      return (await response.json()).objects;
    },
  };
}

/**
 * Makes the desktop of a launch's data folder open web addresses with curl, which follows the service's
 * redirect back to the application's sign-in listener, as a browser would after the user signed in.
 */
export function fakeBrowserDesktop(dataHome) {
  const bin = join(dataHome, "bin");
  mkdirSync(bin, { recursive: true });
  const browser = join(bin, "fake-browser");
  writeFileSync(browser, `#!/bin/sh\nexec curl -sS -L -o /dev/null "$1"\n`);
  chmodSync(browser, 0o755);
  const applications = join(dataHome, "data", "applications");
  mkdirSync(applications, { recursive: true });
  writeFileSync(
    join(applications, "pictrail-fake-browser.desktop"),
    `[Desktop Entry]\nType=Application\nName=Fake browser\nExec=${browser} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n`,
  );
  mkdirSync(join(dataHome, "config"), { recursive: true });
  writeFileSync(
    join(dataHome, "config", "mimeapps.list"),
    "[Default Applications]\nx-scheme-handler/http=pictrail-fake-browser.desktop\nx-scheme-handler/https=pictrail-fake-browser.desktop\n",
  );
}

/** The process id of the application launched with this data folder, or null. */
export function appProcess(dataHome) {
  const exe = realpathSync(app);
  const marker = `XDG_DATA_HOME=${join(dataHome, "data")}\0`;
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readlinkSync(`/proc/${entry}/exe`) !== exe) continue;
      if (readFileSync(`/proc/${entry}/environ`, "latin1").includes(marker)) return Number(entry);
    } catch {
      // gone meanwhile, or not ours to read
    }
  }
  return null;
}

/** The names of the process's threads. */
export function threadNames(pid) {
  const names = [];
  for (const task of readdirSync(`/proc/${pid}/task`)) {
    try {
      names.push(readFileSync(`/proc/${pid}/task/${task}/comm`, "utf8").trim());
    } catch {
      // the thread ended meanwhile
    }
  }
  return names;
}
