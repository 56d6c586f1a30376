// The main job in the real application, as a photographer does it: choose a folder of RAW and JPEG files,
// step and judge by keys, run suggestions, compare a burst and keep its sharpest, remove rejects, send the
// keepers to a gallery (our fake service), close the window right after a verdict and find everything back
// after a restart, and open a folder by dropping it on the window. Screenshots of the main states go to the
// artefacts folder as cull-*.png.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, readlinkSync, rmSync, unlinkSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";

import {
  Key,
  call,
  clickText,
  freshDataHome,
  inPage,
  launch,
  pointer,
  screenshot,
  shown,
  signedInPastTheTour,
  until,
  useOwnDisplay,
} from "./harness.mjs";
import { appProcess, sessionBus, startFakeGallery } from "./service.mjs";

useOwnDisplay(); // the drop moves the real pointer

const generator = process.env.PICTRAIL_FIXTURE_GEN;
if (!generator) throw new Error("PICTRAIL_FIXTURE_GEN must name the fixture generator");
const samples = join(process.env.PICTRAIL_SHARED_DIR ?? new URL("../../../shared", import.meta.url).pathname,
  "assets/samples");

// A shoot in capture order, a minute between scenes: RAW files made from the sample photos, a burst of three
// frames of one scene a second apart, a JPEG, and a JPEG that will be gone from the disk when the keepers
// are sent.
const root = mkdtempSync(join(tmpdir(), "pictrail-e2e-cull-"));
process.on("exit", () => rmSync(root, { recursive: true, force: true }));
const shoot = join(root, "Lakeside wedding");
mkdirSync(shoot);
const scenes = [
  ["aisle", "14:00:00"],
  ["veil", "14:01:00"],
  ["rings", "14:02:00"],
  ["rings", "14:02:01"],
  ["rings", "14:02:02"],
  ["hands", "14:03:00"],
  ["candles", "14:04:00"],
  ["confetti", "14:05:00"],
  ["tables", "14:06:00"],
];
scenes.forEach(([scene, time], i) => {
  execFileSync(generator, ["dng", join(shoot, `DSC_000${i + 1}.dng`), "--photo", join(samples, `${scene}.jpg`),
    "--date", `2024:06:01 ${time}`, "--make", "Nikon", "--model", "Z 6II", "--seed", String(i + 1)]);
});
execFileSync(generator, ["jpeg", join(shoot, "DSC_0010.jpg"), "--size", "1800x1200", "--date", "2024:06:01 14:07:00"]);
execFileSync(generator, ["jpeg", join(shoot, "DSC_0011.jpg"), "--size", "1800x1200", "--date", "2024:06:01 14:08:00",
  "--seed", "5"]);
const names = [...scenes.map((_, i) => `DSC_000${i + 1}.dng`), "DSC_0010.jpg", "DSC_0011.jpg"];
const dayTwo = join(root, "Day two");
mkdirSync(dayTwo);
for (let i = 0; i < 3; i++) {
  execFileSync(generator, ["jpeg", join(dayTwo, `IMG_${100 + i}.jpg`), "--size", "1200x800", "--seed", String(20 + i),
    "--date", `2024:06:02 10:00:0${i}`]);
}

/**
 * Ids of the processes whose environment names this data folder: the application and its web and storage
 * processes (the driver that started them aside).
 */
function processesWith(dataHome) {
  const marker = `XDG_DATA_HOME=${join(dataHome, "data")}\0`;
  return readdirSync("/proc").filter((entry) => {
    if (!/^\d+$/.test(entry)) return false;
    try {
      if (readlinkSync(`/proc/${entry}/exe`).endsWith("/WebKitWebDriver")) return false;
      return readFileSync(`/proc/${entry}/environ`, "latin1").includes(marker);
    } catch {
      return false; // gone meanwhile, or not ours to read
    }
  });
}

const sha256 = (file) => createHash("sha256").update(readFileSync(file)).digest("hex");

/**
 * A screenshot of the window as cull-NAME.png in the artefacts, once the entrances have ended (or a second
 * has passed: thumbnails off screen are not rendered, and their fades never end) and what the window shows
 * has been painted.
 */
async function shot(driver, name) {
  await inPage(driver, () => {
    const entrances = document
      .getAnimations()
      .filter((animation) => animation.effect?.getComputedTiming().iterations !== Infinity)
      .map((animation) => animation.finished.catch(() => {}));
    return Promise.race([Promise.all(entrances), new Promise((resolve) => setTimeout(resolve, 1000))]).then(
      () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))),
    );
  });
  await screenshot(driver, `cull-${name}`);
}

/** The page's state of the culling, read in one go once its parts agree. */
function culling(driver) {
  return inPage(driver, async () => {
    const text = (selector) => document.querySelector(selector)?.textContent ?? null;
    const read = () => ({
      current: document.querySelector(".strip .thumb.current")?.getAttribute("aria-label") ?? null,
      position: text(".pos"),
      files: [...document.querySelectorAll(".pane-list [role=option]")].map((row) => row.getAttribute("aria-label")),
      tabs: [...document.querySelectorAll(".filters [role=tab]")].map((tab) => tab.textContent),
    });
    // The parts around the photo follow it a frame apart: read once two frames in a row show the same.
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    let state = JSON.stringify(read());
    for (let tries = 0; tries < 30; tries++) {
      await frame();
      await frame();
      const now = JSON.stringify(read());
      if (now === state) break;
      state = now;
    }
    return {
      ...JSON.parse(state),
      toasts: [...document.querySelectorAll(".toast")].map((toast) => [
        toast.querySelector(".toast-title")?.textContent,
        toast.querySelector(".toast-desc")?.textContent ?? null,
      ]),
      toastsSeen: window.__toastLog ?? [],
    };
  }).then((result) => result.value);
}

/**
 * Keeps every toast the page shows from now on (title and description) in `toastsSeen`, so that a check of
 * what was said does not depend on the toast still being on screen when a loaded machine gets to it.
 */
function recordToasts(driver) {
  return inPage(driver, () => {
    if (window.__toastLog) return;
    window.__toastLog = [];
    const seen = new Set();
    new MutationObserver(() => {
      for (const toast of document.querySelectorAll(".toast")) {
        const entry = [toast.querySelector(".toast-title")?.textContent,
          toast.querySelector(".toast-desc")?.textContent ?? null];
        if (!seen.has(JSON.stringify(entry))) {
          seen.add(JSON.stringify(entry));
          window.__toastLog.push(entry);
        }
      }
    }).observe(document.body, { childList: true, subtree: true, characterData: true });
  });
}

const press = (driver, ...keys) => driver.actions().sendKeys(...keys).perform();

/** Waits until the culling's state passes the check (key presses reach the page on their own time). */
function settled(driver, check, what) {
  return until(async () => {
    const state = await culling(driver);
    return check(state) ? state : null;
  }, 10000, what);
}

/** Clicks the action of the toast whose title starts with `title`. */
async function toastAction(driver, title, label) {
  const clicked = await inPage(driver, (title, label) => {
    const toast = [...document.querySelectorAll(".toast")].find((t) => t.querySelector(".toast-title")?.textContent.startsWith(title));
    const button = [...(toast?.querySelectorAll("button") ?? [])].find((b) => b.textContent === label);
    button?.click();
    return !!button;
  }, title, label);
  assert.equal(clicked.value, true, `"${label}" of the toast "${title}"`);
}

function toastFor(driver, title) {
  return until(async () => (await culling(driver)).toasts.find(([t]) => t.startsWith(title)), 60000, `toast "${title}"`);
}

test("culling a shoot in the application", async (t) => {
  const gallery = await startFakeGallery();
  const dataHome = freshDataHome();
  // A session bus of its own that starts no secret service: the desktop's would ask to create a keyring and
  // wait for an answer no one gives. The key is then held for this run only, which is all the sending needs.
  const env = {
    DBUS_SESSION_BUS_ADDRESS: await sessionBus(),
    PICTRAIL_TEST_DIALOG_OPEN: shoot,
    PICTRAIL_TEST_SITE_ORIGIN: gallery.base,
  };
  let session = await launch({ dataHome, env });
  t.after(() => session.close().catch(() => {}));
  let { driver } = session;
  await shown(driver);
  // Signed in with the fake service's device key.
  await signedInPastTheTour(driver, "device-key-1");
  await driver.manage().window().setRect({ width: 1400, height: 900 });
  await until(async () => (await inPage(driver, () => innerWidth)).value === 1400, 10000, "the window's size");

  await t.test("a folder chosen from the no-folder screen opens with its first frame and thumbnails", async () => {
    await until(async () => (await inPage(driver, () => !!document.querySelector(".empty h1"))).value, 10000, "empty");
    await shot(driver, "empty");
    // The first frames are held back until the loading screen is on record. Its lines change every 1.5 s,
    // faster than a loaded machine may read them: the first one is kept as it is drawn.
    await recordToasts(driver);
    await inPage(driver, () => {
      window.__firstLoadLine = null;
      new MutationObserver((_, observer) => {
        const line = document.querySelector(".load-text")?.textContent;
        if (line) {
          window.__firstLoadLine = line;
          observer.disconnect();
        }
      }).observe(document.body, { childList: true, subtree: true, characterData: true });
      const decode = HTMLImageElement.prototype.decode;
      window.__held = [];
      HTMLImageElement.prototype.decode = function () {
        return new Promise((resolve) => window.__held.push(() => decode.call(this).then(resolve, resolve)));
      };
      window.__release = () => {
        HTMLImageElement.prototype.decode = decode;
        window.__held.splice(0).forEach((go) => go());
      };
    });
    await clickText(driver, "button", "Choose a folder");
    const firstLine = await until(async () => (await inPage(driver, () => window.__firstLoadLine)).value,
      10000, "the loading screen");
    assert.equal(firstLine, "Reading Lakeside wedding…");
    await shot(driver, "loading");
    await inPage(driver, () => window.__release());

    await until(async () => (await culling(driver)).current, 30000, "the culling layout");
    const frame = await until(async () => (await inPage(driver, () => {
      const main = document.querySelector(".viewer img.main.is-current");
      const thumbs = [...document.querySelectorAll(".strip img")];
      return main && {
        main: [main.src, main.naturalWidth, main.naturalHeight],
        thumbs: thumbs.map((img) => [img.src.startsWith("preview://"), img.complete, Math.max(img.naturalWidth, img.naturalHeight)]),
      };
    })).value, 20000, "the display preview");
    assert.match(frame.main[0], /^preview:\/\/localhost\/0\?s=d/);
    assert.equal(Math.max(frame.main[1], frame.main[2]), 1600);
    assert.equal(frame.thumbs.length, names.length);
    assert.deepEqual(frame.thumbs.slice(0, 6), Array(6).fill([true, true, 256]));
    const state = await culling(driver);
    assert.equal(state.position, "1 / 11");
    assert.deepEqual(state.files, names);
    assert.ok(state.toastsSeen.some(([title, description]) =>
      title === "Opened Lakeside wedding" && description === "11 photos, sorted by capture time."));
  });

  await t.test("keys step and judge", async () => {
    const first = (state) => state.files.slice(0, 4).join(" | ");
    await press(driver, "2", "1", Key.ARROW_RIGHT, "x", Key.ARROW_LEFT, Key.ARROW_LEFT);
    let state = await settled(driver, (s) => s.position === "3 / 11", "the cursor back on the third photo");
    assert.equal(state.current, "DSC_0003.dng");
    assert.equal(first(state), "DSC_0001.dng, keep | DSC_0002.dng, reject | DSC_0003.dng | DSC_0004.dng, reject");
    await press(driver, "0", "u", "u");
    // Back on the photo of the verdict undone.
    state = await settled(driver, (s) => s.position === "4 / 11", "the undos");
    assert.equal(first(state), "DSC_0001.dng, keep | DSC_0002.dng, reject | DSC_0003.dng | DSC_0004.dng");
    await press(driver, Key.END);
    await settled(driver, (s) => s.position === "11 / 11", "the last photo");
    await press(driver, Key.HOME);
    await settled(driver, (s) => s.position === "1 / 11", "the first photo");
    await shot(driver, "culling-light");
  });

  await t.test("suggestions flag the burst, and the Flagged tab shows what they flagged", async () => {
    await clickText(driver, ".toolbar button", "Suggest");
    const [title] = await toastFor(driver, "Flagged ");
    const flagged = Number(/^Flagged (\d+) of 11 as likely throwaways$/.exec(title)[1]);
    assert.ok(flagged >= 1, title); // a frame of the burst at least: a duplicate of the first
    const state = await culling(driver);
    assert.ok(state.tabs.includes(`Flagged${flagged}`), JSON.stringify(state.tabs));
    assert.equal((await inPage(driver, () => document.querySelectorAll(".strip .fdot").length)).value, flagged);
    await clickText(driver, ".filters [role=tab]", "Flagged");
    // The status bar follows the filter in a frame of its own.
    await settled(driver, (s) => s.position.split(" / ")[1] === String(flagged), "the flagged photos alone");
    await clickText(driver, ".filters [role=tab]", "All");
    await settled(driver, (s) => s.position.split(" / ")[1] === "11", "all the photos again");
  });

  await t.test("a burst compared side by side, its sharpest frame kept, and the choice undone", async () => {
    await press(driver, Key.HOME, Key.ARROW_RIGHT, Key.ARROW_RIGHT);
    await settled(driver, (s) => s.current === "DSC_0003.dng", "the first frame of the burst");
    assert.equal((await inPage(driver, () => document.querySelector(".badge.group")?.textContent)).value, "Burst 3");
    await press(driver, "c");
    const cells = () => inPage(driver, () =>
      [...document.querySelectorAll(".compare-cell")].map((cell) => cell.getAttribute("aria-label"))).then((r) => r.value);
    await until(async () => (await cells()).length === 3, 10000, "the comparison");
    assert.deepEqual((await cells()).map((label) => label.slice(0, 12)), ["DSC_0003.dng", "DSC_0004.dng", "DSC_0005.dng"]);
    await until(async () => (await inPage(driver, () =>
      [...document.querySelectorAll(".compare-cell img")].every((img) => img.complete && img.naturalWidth > 0))).value,
    20000, "the frames");
    await shot(driver, "compare");
    await press(driver, "k");
    const [title] = await toastFor(driver, "Kept ");
    assert.match(title, /^Kept DSC_000\d\.dng, rejected 2 from the burst$/);
    const judged = await cells();
    assert.equal(judged.filter((label) => label.includes(", keep")).length, 1, JSON.stringify(judged));
    assert.equal(judged.filter((label) => label.includes(", reject")).length, 2, JSON.stringify(judged));
    await press(driver, "u");
    await until(async () => (await cells()).every((label) => !/, (keep|reject)/.test(label)), 10000, "the undo");
    await press(driver, Key.ESCAPE);
    await until(async () => (await inPage(driver, () => document.querySelector(".compare") === null)).value, 10000,
      "the comparison to close");
  });

  await t.test("rejects taken out of the session and brought back", async () => {
    await press(driver, Key.HOME, Key.ARROW_RIGHT, Key.ARROW_RIGHT, "1", "1");
    await settled(driver, (s) => s.files.filter((label) => label.endsWith(", reject")).length === 3, "three rejects");
    await clickText(driver, ".sb-tools button[aria-label='Remove rejected']", "");
    await toastFor(driver, "Removed 3 rejected from the session");
    let state = await culling(driver);
    assert.equal(state.position.split(" / ")[1], "8");
    assert.ok(!state.files.some((label) => label.endsWith(", reject")));
    await toastAction(driver, "Removed 3 rejected", "Undo");
    state = await settled(driver, (s) => s.position.endsWith(" / 11"), "the rejects back");
    assert.deepEqual(state.files.filter((label) => label.endsWith(", reject")),
      ["DSC_0002.dng, reject", "DSC_0003.dng, reject", "DSC_0004.dng, reject"]);
  });

  await t.test("the keepers sent to a gallery arrive complete; one gone from the disk is counted as failed", async () => {
    const keepers = (state) => state.files.filter((label) => label.endsWith(", keep")).map((label) => label.slice(0, -6));
    await press(driver, Key.END, "2");
    await settled(driver, (s) => keepers(s).length === 2, "a second keeper");
    await press(driver, Key.ARROW_LEFT, "2");
    const state = await settled(driver, (s) => keepers(s).length === 3, "a third keeper");
    assert.deepEqual(keepers(state), ["DSC_0001.dng", "DSC_0010.jpg", "DSC_0011.jpg"]);
    unlinkSync(join(shoot, "DSC_0010.jpg"));
    await clickText(driver, ".toolbar .btn-primary", "Send");
    await until(async () => (await inPage(driver, () => document.querySelectorAll(".gallery-row").length)).value === 2,
      20000, "the galleries");
    assert.equal((await inPage(driver, () => document.querySelector(".modal h2").textContent)).value, "Send 3 keepers");
    await shot(driver, "send-picker");
    await clickText(driver, ".gallery-row", "Weddings");
    const [, description] = await toastFor(driver, "Sent 2 of 3 keepers");
    assert.equal(description, "1 failed to upload. Try sending again.");
    const objects = await gallery.objects();
    const arrived = Object.fromEntries(objects.map((o) => [o.name, [o.size, o.sha256]]));
    for (const name of ["DSC_0001.dng", "DSC_0011.jpg"]) {
      assert.deepEqual(arrived[name], [readFileSync(join(shoot, name)).length, sha256(join(shoot, name))], name);
    }
    assert.equal(objects.length, 2);
    // It stays until dismissed.
    await new Promise((resolve) => setTimeout(resolve, 4500));
    assert.ok((await culling(driver)).toasts.some(([title]) => title === "Sent 2 of 3 keepers"));
  });

  await t.test("Auto-upload and back, and the tour shown again over the culling, keep the session and take no culling key", async () => {
    const before = await culling(driver);
    const cullShown = () => inPage(driver, () => document.querySelector(".mode-host:not(.is-hidden) .cull-layout") !== null)
      .then((result) => result.value);

    await (await driver.findElement({ css: 'button[aria-label="Switch to Auto-upload"]' })).click();
    await until(async () => !(await cullShown()), 10000, "the Auto-upload mode");
    await press(driver, Key.ARROW_RIGHT, "1", Key.END);
    await clickText(driver, ".mode-host:not(.is-hidden) .mode-tabs [role=tab]", "Cull");
    await until(cullShown, 10000, "the Cull mode");
    let after = await culling(driver);
    assert.equal(after.position, before.position);
    assert.deepEqual(after.files, before.files);

    await driver.actions().keyDown(Key.CONTROL).sendKeys(",").keyUp(Key.CONTROL).perform();
    await until(async () => (await inPage(driver, () => !!document.querySelector(".modal.settings"))).value, 10000, "Settings");
    await clickText(driver, ".settings-tab", "About");
    await clickText(driver, ".settings button", "Show again");
    await until(async () => (await inPage(driver, () => !!document.querySelector(".onboard"))).value, 10000, "the tour");
    await press(driver, Key.ARROW_RIGHT, "1", "2", Key.HOME);
    after = await culling(driver);
    assert.equal(after.position, before.position);
    assert.deepEqual(after.files, before.files);
    // Through the tour to its end: the culling is there as it was, and takes keys again.
    await until(async () => (await inPage(driver, () => {
      document.querySelector(".onboard-foot .btn-secondary")?.click();
      return !document.querySelector(".onboard");
    })).value, 10000, "the tour's end");
    await until(cullShown, 10000, "the Cull mode after the tour");
    assert.deepEqual((await culling(driver)).files, before.files);
    await press(driver, Key.HOME);
    await settled(driver, (s) => s.position.startsWith("1 /"), "a key taken after the tour");
  });

  await t.test("the culling in the dark theme", async () => {
    await inPage(driver, () => {
      document.documentElement.setAttribute("data-theme", "dark");
      document.querySelectorAll(".toast-close").forEach((button) => button.click());
    });
    await new Promise((resolve) => setTimeout(resolve, 400));
    await shot(driver, "culling-dark");
    await inPage(driver, () => document.documentElement.setAttribute("data-theme", "light"));
  });

  let before;
  await t.test("a verdict given right before the window closes survives, with the others, after a restart", async () => {
    await press(driver, Key.HOME, Key.ARROW_RIGHT, Key.ARROW_RIGHT, Key.ARROW_RIGHT, Key.ARROW_RIGHT);
    before = await settled(driver, (s) => s.position === "5 / 11", "the fifth photo");
    assert.equal(before.current, "DSC_0005.dng");
    // The verdict and the close in one go: the autosave's 400 ms have not passed when the window goes.
    await inPage(driver, () => {
      setTimeout(() => {
        window.dispatchEvent(new KeyboardEvent("keydown", { key: "2" }));
        document.querySelector(".win-btn.is-close").click();
      }, 0);
    });
    await until(() => appProcess(dataHome) === null, 15000, "the application to end");
    // Its web and storage processes too: the next launch uses the same storage.
    await until(() => processesWith(dataHome).length === 0, 15000, "the application's helper processes to end");
    // The driver's session ended with the application; its end is not waited for.
    void session.close().catch(() => {});

    session = await launch({ dataHome, env });
    driver = session.driver;
    await shown(driver);
    await recordToasts(driver);
    await clickText(driver, ".recent-row", "Lakeside wedding");
    const after = await until(async () => {
      const state = await culling(driver);
      return state.current && state;
    }, 30000, "the reopened folder");
    const expected = before.files
      .filter((label) => !label.startsWith("DSC_0010.jpg"))
      .map((label) => (label === "DSC_0005.dng" ? "DSC_0005.dng, keep" : label));
    assert.deepEqual(after.files, expected);
    assert.equal(after.current, "DSC_0006.dng"); // where the verdict moved the cursor
    assert.deepEqual(after.tabs.filter((tab) => tab.startsWith("Flagged")).length, 1); // the pass's flags are back
    assert.ok(after.toastsSeen.some(([title]) => /^Restored \d+ verdicts from your last session$/.test(title)));
  });

  await t.test("a folder dropped on the window opens", async () => {
    // What the shell reports of the drag, to tell a drop that never arrived from one the page ignored.
    await inPage(driver, async () => {
      window.__drags = [];
      for (const name of ["shell:drag-enter", "shell:drag-drop", "shell:drag-leave"]) {
        await window.__PICTRAIL__.listen(name, (e) => window.__drags.push(e.event.slice(11)));
      }
    });
    const { x, y } = await driver.manage().window().getRect();
    await pointer("drop", x + 700, y + 400, join(dayTwo, "IMG_101.jpg"));
    const files = ["IMG_100.jpg", "IMG_101.jpg", "IMG_102.jpg"];
    const opened = await until(async () => {
      const state = await culling(driver);
      return state.files.join() === files.join() ? state : null;
    }, 30000, "the dropped folder").catch(async (error) => {
      const drags = (await inPage(driver, () => window.__drags)).value;
      throw new Error(`${error.message}; the shell reported ${JSON.stringify(drags)}`);
    });
    assert.ok(opened.toastsSeen.some(([title]) => title === "Opened Day two"), JSON.stringify(opened.toastsSeen));
  });
});
