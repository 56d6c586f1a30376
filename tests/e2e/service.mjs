// Our own gallery service (tools/fake_gallery, found in PICTRAIL_FAKE_GALLERY) for end-to-end tests, a
// desktop whose default browser completes the service's sign-in as a browser would, and the threads of the
// application under test.
import { spawn } from "node:child_process";
import { chmodSync, mkdirSync, readFileSync, readdirSync, readlinkSync, realpathSync, writeFileSync } from "node:fs";
import { join } from "node:path";

import { app } from "./harness.mjs";

const owned = [];
process.on("exit", () => owned.forEach((child) => child.exitCode === null && child.kill("SIGTERM")));

/** Starts the fake gallery service; resolves with its base address and a reader of what it stored. */
export async function startFakeGallery() {
  const program = process.env.PICTRAIL_FAKE_GALLERY;
  if (!program) throw new Error("PICTRAIL_FAKE_GALLERY must name the fake gallery service");
  const child = spawn(program, [], { stdio: ["ignore", "pipe", "ignore"] });
  owned.push(child);
  const base = await new Promise((resolve, reject) => {
    let text = "";
    child.stdout.on("data", (chunk) => {
      text += chunk;
      if (text.includes("\n")) {
        // Kept running for the whole test process, without keeping it alive: ended on exit.
        child.stdout.destroy();
        child.unref();
        resolve(text.split("\n")[0].trim());
      }
    });
    child.once("exit", (code) => reject(new Error(`the fake gallery ended with ${code}`)));
  });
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
