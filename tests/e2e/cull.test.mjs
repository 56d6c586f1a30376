// Culling in the real application: a folder of generated photos opened from the page, its thumbnails
// loaded through the "preview" scheme, a suggestion pass with its progress events, and preview URLs that
// never show another folder's photo, within a run or after a restart.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";

import { call, freshDataHome, inPage, launch, sleep } from "./harness.mjs";

const generator = process.env.PICTRAIL_FIXTURE_GEN;
if (!generator) throw new Error("PICTRAIL_FIXTURE_GEN must name the fixture generator");

const root = mkdtempSync(join(tmpdir(), "pictrail-e2e-photos-"));
process.on("exit", () => rmSync(root, { recursive: true, force: true }));

/** A folder of `count` generated JPEGs of width x height, different pictures each. */
function jpegFolder(name, count, width, height, seedBase = 1) {
  const folder = join(root, name);
  mkdirSync(folder, { recursive: true });
  for (let i = 0; i < count; i++) {
    execFileSync(generator, ["jpeg", join(folder, `IMG_${1000 + i}.jpg`), "--size", `${width}x${height}`,
      "--seed", String(seedBase + i), "--no-date"]);
  }
  return folder;
}

/** Loads each URL as an image of the page and gives [naturalWidth, naturalHeight], or "error". */
function loadImages(driver, urls) {
  return inPage(driver, (urls) => Promise.all(urls.map((url) => new Promise((resolve) => {
    const img = document.createElement("img");
    img.onload = () => resolve([img.naturalWidth, img.naturalHeight]);
    img.onerror = () => resolve("error");
    img.src = url;
    document.body.appendChild(img);
  }))), urls);
}

test("a folder opens, shows its thumbnails through the preview scheme and gets suggestions", async () => {
  const folder = jpegFolder("shoot", 4, 1200, 800);
  execFileSync(generator, ["dng", folder, "--count", "2"]);
  writeFileSync(join(folder, "broken.jpg"), "not a jpeg");

  const session = await launch();
  try {
    const { driver } = session;
    const opened = await call(driver, "cull_open_folder", { path: folder });
    assert.ok(opened.value, JSON.stringify(opened));
    const photos = opened.value;
    assert.equal(photos.length, 7);
    assert.deepEqual(photos.map((p) => p.id), ["0", "1", "2", "3", "4", "5", "6"]);
    // Member order as the page sees it (WebDriver's own answers do not keep it).
    const members = await inPage(driver, async (path) =>
      Object.keys((await window.__PICTRAIL__.invoke("cull_open_folder", { path }))[0]), folder);
    assert.deepEqual(members.value,
      ["id", "name", "thumbUrl", "displayUrl", "aspect", "flag", "group", "quality", "camera", "error"]);
    assert.match(photos[0].thumbUrl, /^preview:\/\/localhost\/0\?s=t&v=\d+$/);

    const thumbs = await loadImages(driver, photos.map((p) => p.thumbUrl));
    const byName = Object.fromEntries(photos.map((p, i) => [p.name, thumbs.value[i]]));
    assert.equal(byName["broken.jpg"], "error");
    for (const name of ["IMG_1000.jpg", "IMG_1003.jpg", "IMG_0001.dng", "IMG_0002.dng"]) {
      assert.deepEqual(byName[name], [256, 171], name);
    }
    const display = await loadImages(driver, [photos[0].displayUrl]);
    assert.deepEqual(display.value, [[1600, 1067]]);

    const pass = await inPage(driver, async (expected) => {
      const seen = [];
      const id = await window.__PICTRAIL__.listen("cull-progress", (e) => seen.push(e.payload));
      const results = await window.__PICTRAIL__.invoke("cull_run", {});
      // The events were sent before the answer; give any still on their way a moment, then a little more
      // for one too many.
      for (let waited = 0; seen.length < expected && waited < 5000; waited += 50) {
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
      await new Promise((resolve) => setTimeout(resolve, 200));
      await window.__PICTRAIL__.unlisten("cull-progress", id);
      return { results, seen };
    }, photos.length + 2);
    const { results, seen } = pass.value;
    assert.equal(seen.length, photos.length + 2);
    assert.deepEqual(seen[0], [0, 7]);
    assert.deepEqual(seen[seen.length - 1], [7, 7]);
    assert.deepEqual(results.map((r) => r.id), photos.map((p) => p.id));
    const broken = results[photos.findIndex((p) => p.name === "broken.jpg")];
    assert.deepEqual(broken, { id: broken.id, flag: "soft", group: null, quality: 0 });
    for (const r of results) {
      assert.ok([null, "soft", "eyes_closed", "exposure", "duplicate"].includes(r.flag), JSON.stringify(r));
    }
  } finally {
    await session.close();
  }
});

test("preview URLs never show another folder's photo, within a run or after a restart", async () => {
  const wide = jpegFolder("wide", 3, 600, 400, 10);
  const tall = jpegFolder("tall", 3, 400, 600, 20);
  const square = jpegFolder("square", 3, 500, 500, 30);
  const dataHome = freshDataHome();

  const first = await launch({ dataHome });
  let firstUrls;
  try {
    const opened = await call(first.driver, "cull_open_folder", { path: wide });
    firstUrls = opened.value.flatMap((p) => [p.thumbUrl, p.displayUrl]);
    const shown = await loadImages(first.driver, firstUrls);
    assert.deepEqual(shown.value, [[256, 171], [600, 400], [256, 171], [600, 400], [256, 171], [600, 400]]);

    // A second opening in the same run: new URLs, the new folder's pictures.
    const again = await call(first.driver, "cull_open_folder", { path: square });
    const againUrls = again.value.flatMap((p) => [p.thumbUrl, p.displayUrl]);
    assert.equal(againUrls.filter((url) => firstUrls.includes(url)).length, 0);
    const reshown = await loadImages(first.driver, againUrls);
    assert.deepEqual(reshown.value, [[256, 256], [500, 500], [256, 256], [500, 500], [256, 256], [500, 500]]);
    await sleep(1000); // time for the web view to write anything it keeps to its disk cache
  } finally {
    await first.close();
  }

  // After a restart over the same data folders, the first opening shows its own pictures, whatever URLs the
  // last run handed out.
  const second = await launch({ dataHome });
  try {
    const opened = await call(second.driver, "cull_open_folder", { path: tall });
    const urls = opened.value.flatMap((p) => [p.thumbUrl, p.displayUrl]);
    const shown = await loadImages(second.driver, urls);
    assert.deepEqual(shown.value, [[171, 256], [400, 600], [171, 256], [400, 600], [171, 256], [400, 600]],
      `urls ${JSON.stringify(urls)}, first run's ${JSON.stringify(firstUrls)}`);
  } finally {
    await second.close();
  }
});
