// The viewer and the filmstrip in WebKitGTK itself, inside the application's page with its style sheet and
// real previews: where the photo lies and its badges with it, at several window sizes and shapes of photo;
// peeking and panning with the wayfinder; the filmstrip's wheel, edge fades, centring and lazy thumbnails.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { call, inPage, launch, screenshot, settled, until } from "./harness.mjs";
import { bundle, inject } from "./page_bundle.mjs";

const generator = process.env.PICTRAIL_FIXTURE_GEN;
if (!generator) throw new Error("PICTRAIL_FIXTURE_GEN must name the fixture generator");

// Pictures of several shapes, in capture order: wide, tall, square, panorama, small, large.
const sizes = ["1200x800", "800x1200", "1000x1000", "2400x600", "300x200", "2400x1600"];
const root = mkdtempSync(join(tmpdir(), "pictrail-e2e-screens-"));
process.on("exit", () => rmSync(root, { recursive: true, force: true }));
const folder = join(root, "shoot");
mkdirSync(folder);
sizes.forEach((size, i) => {
  execFileSync(generator, ["jpeg", join(folder, `IMG_${100 + i}.jpg`), "--size", size, "--seed", String(i + 1),
    "--date", `2024:05:01 10:00:0${i}`]);
});

let session;
let photos;

before(async () => {
  session = await launch();
  const opened = await call(session.driver, "cull_open_folder", { path: folder });
  assert.ok(opened.value, JSON.stringify(opened));
  photos = opened.value.map((p) => ({ ...p, camera: p.camera ?? "", error: p.error ?? null }));
  assert.deepEqual(photos.map((p) => p.name), sizes.map((_, i) => `IMG_${100 + i}.jpg`));
  await inject(session.driver, await bundle("src/test/harness/cullHarness.tsx"));
});
after(async () => {
  await session?.close();
});

async function setWindow(width, height) {
  await session.driver.manage().window().setRect({ width, height });
  await until(async () => {
    const [w, h] = await session.driver.executeScript("return [innerWidth, innerHeight]");
    return w === width && h === height;
  }, 5000, `a window of ${width} x ${height}`);
}

/** Boxes of the viewer's parts, relative to the viewer, once the display preview is the one shown. */
async function viewerLayout() {
  await until(async () => (await inPage(session.driver, () =>
    document.querySelector("img.main")?.classList.contains("is-current"))).value, 10000, "the display preview");
  await settled(session.driver);
  const result = await inPage(session.driver, () => {
    const main = document.querySelector("img.main");
    const viewer = document.querySelector(".viewer").getBoundingClientRect();
    const box = (selector) => {
      const r = document.querySelector(selector)?.getBoundingClientRect();
      return r && { left: r.left - viewer.left, top: r.top - viewer.top, width: r.width, height: r.height };
    };
    return {
      current: main.classList.contains("is-current"),
      natural: main.naturalWidth / main.naturalHeight,
      viewer: { width: viewer.width, height: viewer.height },
      image: box("img.main"),
      badges: box(".badges"),
      buttons: box(".verdict-float"),
    };
  });
  assert.ok(result.value, JSON.stringify(result));
  return result.value;
}

const near = (actual, expected, what, tolerance = 1) =>
  assert.ok(Math.abs(actual - expected) <= tolerance, `${what}: ${actual}, expected ${expected}`);

test("the photo is fitted to the stage, with the badges above it and the verdict buttons under it", async () => {
  // Every shape at the usual size; the extremes (wide, tall, panorama) in a small and a large window too.
  for (const [width, height, shapes] of [[1240, 820, [0, 1, 2, 3, 4, 5]], [1000, 640, [0, 1, 3]], [1600, 1000, [0, 1, 3]]]) {
    await setWindow(width, height);
    for (const photo of shapes.map((i) => photos[i])) {
      await inPage(session.driver, (photo) => window.cullHarness.mountViewer({
        photo: { ...photo, flag: "soft" }, verdict: "keep",
      }), photo);
      const layout = await viewerLayout();
      const what = `${photo.name} (${sizes[photos.indexOf(photo)]}) in ${width} x ${height}`;
      assert.ok(layout.current, what);
      const { image, viewer } = layout;
      // Within the stage's padding of 46 px above and below and 28 px at the sides, touching two sides.
      const stageWidth = viewer.width - 56;
      const stageHeight = viewer.height - 92;
      assert.ok(image.width <= stageWidth + 0.5 && image.height <= stageHeight + 0.5, `${what}: ${JSON.stringify(image)}`);
      assert.ok(Math.abs(image.width - stageWidth) <= 1 || Math.abs(image.height - stageHeight) <= 1,
        `${what}: fitted ${JSON.stringify(image)} in ${stageWidth} x ${stageHeight}`);
      near(image.left + image.width / 2, viewer.width / 2, `${what}: centred across`);
      near(image.top + image.height / 2, viewer.height / 2, `${what}: centred down`);
      // The picture's own shape, whatever the listed aspect says (the catalogue leaves it at 3:2 when it has
      // not read the pixel size). The small photo is shown larger than its preview, like any other.
      const [w, h] = sizes[photos.indexOf(photo)].split("x").map(Number);
      near(image.width / image.height, w / h, `${what}: aspect`, 0.02);
      near(layout.natural, w / h, `${what}: preview's aspect`, 0.02);
      near(layout.badges.left, image.left, `${what}: badges' left`);
      near(layout.badges.top, Math.max(image.top - 34, 8), `${what}: badges' top`);
      near(layout.buttons.left + layout.buttons.width / 2, image.left + image.width / 2, `${what}: buttons centred`);
      near(layout.buttons.top, image.top + image.height + 10, `${what}: buttons' top`);
    }
  }
  await setWindow(1240, 820);
  await inPage(session.driver, (photo, frames) => window.cullHarness.mountViewer({
    photo: { ...photo, flag: "duplicate", group: 1 }, verdict: "keep", groupCount: 3,
    groupFrames: frames.map((frame, i) => ({ photo: frame, index: i + 1 })),
  }), photos[0], photos.slice(1, 3));
  await viewerLayout();
  await screenshot(session.driver, "cull-viewer");
});

test("an unreadable file's badges are placed by the style, without verdict buttons", async () => {
  await inPage(session.driver, (photo) => window.cullHarness.mountViewer({
    photo: { ...photo, error: "jpeg decode: premature end", flag: "exposure" },
  }), photos[0]);
  const placed = await inPage(session.driver, async () => {
    await window.cullHarness.painted();
    const viewer = document.querySelector(".viewer").getBoundingClientRect();
    const badges = document.querySelector(".badges").getBoundingClientRect();
    return [badges.left - viewer.left, badges.top - viewer.top, !!document.querySelector(".verdict-float"),
      document.querySelector(".unreadable strong").textContent];
  });
  assert.deepEqual(placed.value, [28, 12, false, "Couldn’t read this file"]);
});

test("peeking at 100 % pans with the pointer and the wayfinder frames the part shown", async () => {
  const large = photos[5]; // 2400 x 1600: its display preview is 1600 x 1067, 3200 x 2133 at 2x
  await inPage(session.driver, (photo) => window.cullHarness.mountViewer({ photo, zoom: false }), large);
  await viewerLayout();
  const stage = await session.driver.findElement({ css: ".stage" });
  await stage.click(); // the stage toggles the zoom
  const state = () => inPage(session.driver, async () => {
    await window.cullHarness.painted();
    await new Promise((resolve) => setTimeout(resolve, 120)); // past the view box's 60 ms transition
    const stage = document.querySelector(".stage").getBoundingClientRect();
    const main = document.querySelector("img.main");
    const image = main.getBoundingClientRect();
    const way = document.querySelector(".wayfinder");
    const view = way?.querySelector(".wf-view");
    const frame = way?.getBoundingClientRect();
    const shown = view?.getBoundingClientRect();
    return {
      zoomed: document.querySelector(".viewer").classList.contains("zoom"),
      origin: main.style.transformOrigin,
      stage: [stage.left, stage.top, stage.right, stage.bottom],
      image: [image.left, image.top, image.width, image.height],
      wayfinder: frame && [frame.width, frame.height, window.innerWidth - frame.right, document.querySelector(".viewer").getBoundingClientRect().bottom - frame.bottom],
      view: shown && [(shown.left - frame.left) / frame.width, (shown.top - frame.top) / frame.height, shown.width / frame.width, shown.height / frame.height],
    };
  });
  const actions = () => session.driver.actions({ async: true });

  const centred = (await state()).value;
  assert.equal(centred.zoomed, true);
  assert.equal(centred.origin, "50% 50%");
  near(centred.image[2], 3200, "zoomed width", 2);
  await screenshot(session.driver, "cull-viewer-peek");
  // The wayfinder: 148 px along the long side, 14 px from the corner; the view centred on the photo.
  const [wayWidth, wayHeight, right, bottom] = centred.wayfinder;
  near(wayWidth, 148, "wayfinder width");
  near(wayHeight, 148 / 1.5, "wayfinder height");
  near(right, 14, "wayfinder right");
  near(bottom, 14, "wayfinder bottom");

  const expectView = (s) => {
    const [left, top, right, bottom] = s.stage;
    const [x, y, w, h] = s.image;
    const clamp = (v) => Math.min(1, Math.max(0, v));
    const l = clamp((left - x) / w);
    const t = clamp((top - y) / h);
    return [l, t, clamp((right - x) / w) - l, clamp((bottom - y) / h) - t];
  };
  const checkView = (s, what) => {
    const expected = expectView(s);
    // The frame sits inside the wayfinder's 1 px border: allow a pixel of the 148.
    s.view.forEach((v, i) => near(v, expected[i], `${what}: view box ${i}`, 0.015));
  };
  checkView(centred, "centred");
  near(centred.view[0] + centred.view[2] / 2, 0.5, "centred view", 0.01);

  // The pointer's place in the stage is the origin of the magnification: towards a corner, the view goes
  // towards that corner of the photo.
  const [sl, st, sr, sb] = centred.stage;
  await actions().move({ x: Math.round(sl + (sr - sl) / 4), y: Math.round(st + (sb - st) / 4) }).perform();
  const topLeft = (await state()).value;
  const [ox, oy] = topLeft.origin.split(" ").map(parseFloat);
  near(ox, 25, "pan origin across", 0.5);
  near(oy, 25, "pan origin down", 0.5);
  checkView(topLeft, "top left");
  assert.ok(topLeft.view[0] < centred.view[0] && topLeft.view[1] < centred.view[1], JSON.stringify(topLeft.view));

  await actions().move({ x: Math.round(sr - 2), y: Math.round(sb - 2) }).perform();
  const bottomRight = (await state()).value;
  checkView(bottomRight, "bottom right");
  assert.ok(bottomRight.view[0] > centred.view[0] && bottomRight.view[1] > centred.view[1], JSON.stringify(bottomRight.view));

  // Out of the peek: no wayfinder. (That the origin outlasts the peek is tested without a window: here the
  // web view moves the pointer anew wherever the display's real pointer is whenever the layout changes.)
  await inPage(session.driver, () => document.querySelector(".stage").click());
  const fitted = (await state()).value;
  assert.equal(fitted.zoomed, false);
  assert.ok(!fitted.wayfinder);

  // A photo that fits the stage even at 2x shows no wayfinder.
  await inPage(session.driver, (photo) => window.cullHarness.mountViewer({ photo, zoom: true }), photos[4]);
  await until(async () => (await inPage(session.driver, () =>
    document.querySelector("img.main").naturalWidth)).value === 300, 5000, "the small preview");
  const small = (await state()).value;
  near(small.image[2], 600, "small zoomed width");
  assert.ok(!small.wayfinder);
});

/**
 * Photo records over the folder's previews, `count` of them, each with an address of its own (`tag` keeps
 * them apart from those of another test, which the web view may hold already).
 */
function stripPhotos(count, tag, groups = {}) {
  return Array.from({ length: count }, (_, i) => {
    const base = photos[i % photos.length];
    return {
      ...base,
      id: String(i),
      name: `IMG_${String(i).padStart(4, "0")}.jpg`,
      thumbUrl: `${base.thumbUrl}&n=${tag}${i}`,
      displayUrl: `${base.displayUrl}&n=${tag}${i}`,
      group: groups[i] ?? null,
    };
  });
}

async function stripState() {
  const result = await inPage(session.driver, async () => {
    await window.cullHarness.painted();
    const wrap = document.querySelector(".strip-wrap");
    const strip = wrap.querySelector(".strip");
    const current = strip.querySelector(".thumb.current")?.getBoundingClientRect();
    const box = strip.getBoundingClientRect();
    return {
      scrollLeft: strip.scrollLeft,
      max: strip.scrollWidth - strip.clientWidth,
      fades: [wrap.dataset.fadeL, wrap.dataset.fadeR],
      fadeOpacity: [...wrap.querySelectorAll(".strip-fade")].map((f) => getComputedStyle(f).opacity),
      currentCentre: current && current.left + current.width / 2 - (box.left + box.width / 2),
      pageScroll: [document.scrollingElement.scrollLeft, document.scrollingElement.scrollTop],
    };
  });
  assert.ok(result.value, JSON.stringify(result));
  return result.value;
}

test("the filmstrip turns the wheel sideways, fades its edges and keeps the current photo centred", async () => {
  await inPage(session.driver, (list) => window.cullHarness.mountFilmstrip({ photos: list, cursor: 0 }),
    stripPhotos(300, "wheel", { 3: 7, 4: 7, 5: 7 }));
  const start = await stripState();
  assert.equal(start.scrollLeft, 0);
  assert.deepEqual(start.fades, ["0", "1"]);
  const strip = await session.driver.findElement({ css: ".strip" });
  // WebKitWebDriver's wheel keeps its position between actions: each scroll is sent as the running total.
  const total = [0, 0];
  const wheel = (dx, dy) => {
    total[0] += dx;
    total[1] += dy;
    return session.driver.actions({ async: true }).scroll(0, 0, total[0], total[1], strip).perform();
  };

  // A mouse wheel (vertical) moves the strip by its delta, sideways, and nothing else.
  await wheel(0, 240);
  const wheeled = await until(async () => {
    const s = await stripState();
    return s.scrollLeft > 0 && s;
  }, 5000, "the strip to scroll");
  near(wheeled.scrollLeft, 240, "wheel scroll", 1);
  assert.deepEqual(wheeled.pageScroll, [0, 0]);
  assert.deepEqual(wheeled.fades, ["1", "1"]);
  await until(async () => (await stripState()).fadeOpacity.every((o) => o === "1"), 5000, "both fades shown");

  // A mostly sideways gesture scrolls natively.
  await wheel(200, 20);
  await until(async () => Math.abs((await stripState()).scrollLeft - 440) <= 1, 5000, "a native sideways scroll");

  // The cursor moves: the current thumbnail is centred at once, in the same frame.
  await inPage(session.driver, () => window.cullHarness.update({ cursor: 150 }));
  const centred = await stripState();
  near(centred.currentCentre, 0, "current thumbnail centred");

  await settled(session.driver);
  await screenshot(session.driver, "cull-filmstrip");

  // At the far end only the left fade shows; the last photo cannot be centred.
  await inPage(session.driver, () => window.cullHarness.update({ cursor: 299 }));
  const end = await stripState();
  assert.equal(end.scrollLeft, end.max);
  assert.deepEqual(end.fades, ["1", "0"]);

  // A click picks a photo.
  await inPage(session.driver, () => document.querySelector('.thumb[data-index="290"]').click());
  assert.deepEqual((await inPage(session.driver, () => window.cullHarness.calls.at(-1))).value, ["pick", 290]);
});

test("thumbnails far off screen are neither drawn nor requested", async () => {
  await inPage(session.driver, (list) => window.cullHarness.mountFilmstrip({ photos: list, cursor: 0 }), stripPhotos(600, "lazy"));
  const state = async () => (await inPage(session.driver, async () => {
    await new Promise((resolve) => setTimeout(resolve, 300));
    const thumbs = [...document.querySelectorAll(".thumb")];
    const strip = document.querySelector(".strip").getBoundingClientRect();
    return {
      drawn: thumbs.length,
      onScreen: thumbs.filter((t) => {
        const box = t.getBoundingClientRect();
        return box.left < strip.right && box.right > strip.left;
      }).length,
      // Screens (strip widths) from the strip's right edge to each loaded thumbnail's left edge.
      loaded: thumbs.filter((t) => t.querySelector("img").naturalWidth > 0)
        .map((t) => (t.getBoundingClientRect().left - strip.right) / strip.width),
      loadedOnScreen: thumbs.filter((t) => {
        const box = t.getBoundingClientRect();
        return box.left < strip.right && box.right > strip.left && t.querySelector("img").naturalWidth > 0;
      }).length,
      width: document.querySelector(".strip").scrollWidth,
      visibility: getComputedStyle(document.querySelector(".thumb:not(.current)")).contentVisibility,
    };
  })).value;
  // Let the ones on screen load.
  const first = await until(async () => {
    const s = await state();
    return s.loadedOnScreen >= s.onScreen && s;
  }, 15000, "the thumbnails on screen to load");
  assert.equal(first.visibility, "auto");
  // The strip has the width of all 600, but only those within a strip's width or so of the view are drawn,
  // and of those only the near ones are asked for.
  assert.ok(first.width > 600 * 100, `strip ${first.width} px wide`);
  assert.ok(first.drawn < 100, `${first.drawn} thumbnails drawn`);
  assert.ok(first.drawn > first.onScreen, `${first.drawn} drawn, ${first.onScreen} on screen`);
  assert.ok(Math.max(...first.loaded) < 1.5, `loaded up to ${Math.max(...first.loaded).toFixed(2)} strip widths away`);

  // Scrolled to the middle: the thumbnails there are drawn and load; the first ones are gone.
  await inPage(session.driver, () => window.cullHarness.update({ cursor: 300 }));
  const middle = await until(async () => {
    const s = await state();
    return s.loadedOnScreen >= s.onScreen && s;
  }, 15000, "the thumbnails in the middle to load");
  const indices = (await inPage(session.driver, () =>
    [...document.querySelectorAll(".thumb")].map((t) => Number(t.dataset.index)))).value;
  assert.ok(Math.min(...indices) > 250 && Math.max(...indices) < 350, `drawn ${Math.min(...indices)} to ${Math.max(...indices)}`);
  assert.ok(middle.drawn < 100);
});

test("the comparison lays a burst out in up to four columns of equal frames, in both themes", async () => {
  const frames = photos.slice(0, 5).map((photo, index) => ({ photo: { ...photo, quality: [120, 300, 300, 80, 0][index] }, index }));
  await inPage(session.driver, (frames) => window.cullHarness.mountCompare({ frames, cursor: 1, verdicts: { 0: "reject", 1: "keep" } }), frames);
  const layout = await until(async () => (await inPage(session.driver, async () => {
    const images = [...document.querySelectorAll(".compare-cell img")];
    if (!images.every((img) => img.complete && img.naturalWidth > 0)) return null;
    await window.cullHarness.painted();
    const cells = [...document.querySelectorAll(".compare-cell")].map((cell) => cell.getBoundingClientRect());
    return {
      columns: getComputedStyle(document.querySelector(".compare-grid")).gridTemplateColumns.split(" ").length,
      widths: cells.map((c) => Math.round(c.width)),
      rows: [...new Set(cells.map((c) => Math.round(c.top)))].length,
      labels: [...document.querySelectorAll(".compare-sharp")].map((l) => l.textContent),
    };
  })).value, 10000, "the frames to load");
  assert.equal(layout.columns, 4);
  assert.equal(new Set(layout.widths).size, 1, JSON.stringify(layout.widths));
  assert.equal(layout.rows, 2);
  assert.deepEqual(layout.labels, ["40% sharp", "Sharpest", "100% sharp", "27% sharp", "0% sharp"]);
  await settled(session.driver);
  await screenshot(session.driver, "cull-compare");
  await inPage(session.driver, () => document.documentElement.setAttribute("data-theme", "dark"));
  await settled(session.driver);
  await screenshot(session.driver, "cull-compare-dark");
  await inPage(session.driver, () => document.documentElement.setAttribute("data-theme", "light"));
});
