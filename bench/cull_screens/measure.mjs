// Drives the cull view of the real application over a folder of 2,000 photos, opened through the folder
// dialog's test hook, as a photographer would: the native source, the "preview" scheme and the page's own
// cull view, timed by the page's performance marks. Stepping is measured against the bare page
// (bench/common/bare_page.mjs) in the same window, in alternate chunks; everything once with the page
// painted on the CPU and once through GL (PICTRAIL_RENDERING=gpu).
import { readFileSync } from "node:fs";
import { join } from "node:path";

const [build, folder] = process.argv.slice(2);
process.env.PICTRAIL_APP ??= join(build, "native/app/pictrail");
const { freshDataHome, inPage, launch, pastTheTour, shown, sleep, until } = await import("../../tests/e2e/harness.mjs");
const { sessionBus } = await import("../../tests/e2e/service.mjs");
const { bareOpen, bareRewind, bareStepThrough, installBarePage, showBare } = await import("../common/bare_page.mjs");
const { endedByGlCrash, stepsOf, webProcesses } = await import("../common/steps.mjs");

const steps = Number(process.env.BENCH_STEPS ?? 300);
// BENCH_RENDERERS=cpu or gpu runs only that one.
const renderers = (process.env.BENCH_RENDERERS ?? "cpu,gpu").split(",");
const stepChunk = 100;
const intervalTarget = 1.3;
// BENCH_PARTS=filmstrip or stepping runs only that part.
const parts = (process.env.BENCH_PARTS ?? "filmstrip,stepping").split(",");
const frame = 1000 / 60;
// The whole strip in 30 s: some 9,000 px and 65 thumbnails a second, a fast fling held to the end.
const SCROLL_MS = 30000;
const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
};

function memoryKiB(pid) {
  const status = readFileSync(`/proc/${pid}/status`, "utf8");
  const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, "m").exec(status)?.[1] ?? 0);
  return { rss: field("VmRSS"), peak: field("VmHWM") };
}

async function value(promise) {
  const result = await promise;
  if (!result || !("value" in result)) throw new Error(`page call failed: ${JSON.stringify(result)}`);
  return result.value;
}

/**
 * Opens the folder through the dialog's test hook, a fresh opening each time (new previews, new addresses):
 * resolves with the number of photos listed once the page marks the opening's first frame.
 */
const openFolder = (driver) => value(inPage(driver, () => {
  const button = [...document.querySelectorAll("button")].find((b) => /^(Choose a folder|Add a folder)$/.test(b.textContent.trim()));
  if (!button) throw new Error("no folder button");
  performance.clearMarks("pictrail:first-frame");
  return new Promise((resolve, reject) => {
    const observer = new PerformanceObserver((entries) => {
      if (!entries.getEntriesByName("pictrail:first-frame").length) return;
      observer.disconnect();
      // The status bar's "position / count".
      resolve(Number((document.querySelector(".statusbar .pos")?.textContent ?? "").split("/")[1]?.replace(/\D/g, "") || 0));
    });
    observer.observe({ type: "mark" });
    setTimeout(() => reject(new Error("no first frame within 60 s")), 60000);
    button.click();
  });
}));

/**
 * Puts an empty strip of `width` in place of the cull view's strip (hidden meanwhile), or takes it away and
 * shows the strip again (no width): the floor of the filmstrip's measure, in the same place and style.
 */
const emptyStrip = (driver, width) => value(inPage(driver, (width) => {
  const real = document.querySelector(".strip-wrap:not(.bench-empty)");
  document.querySelector(".bench-empty")?.remove();
  const box = real.getBoundingClientRect();
  const area = getComputedStyle(real).gridArea;
  real.style.display = width ? "none" : "";
  if (width) {
    const empty = document.createElement("div");
    empty.className = "strip-wrap bench-empty";
    empty.style.cssText = `width: ${box.width}px; height: ${box.height}px; grid-area: ${area}`;
    // Styles through the object model: the page's content security policy drops style attributes in markup.
    const strip = empty.appendChild(document.createElement("div"));
    strip.className = "strip";
    const space = strip.appendChild(document.createElement("div"));
    space.className = "strip-space";
    space.style.width = `${width - 14}px`;
    real.after(empty);
  }
  return true;
}, width));

/** Scrolls the strip shown from its start to its end over `ms`, one position per frame: frame intervals. */
const scrollStrip = (driver, ms) => value(inPage(driver, async (ms) => {
  const strip = [...document.querySelectorAll(".strip")].find((element) => element.offsetParent !== null);
  strip.scrollLeft = 0;
  // Two frames: the first draws the strip at its start.
  for (let i = 0; i < 2; i++) await new Promise((resolve) => requestAnimationFrame(resolve));
  const distance = strip.scrollWidth - strip.clientWidth;
  const intervals = [];
  await new Promise((resolve) => {
    let start = null;
    let last = null;
    const step = (time) => {
      if (last !== null) intervals.push(time - last);
      last = time;
      start ??= time;
      const progress = Math.min(1, (time - start) / ms);
      strip.scrollLeft = progress * distance;
      if (progress < 1) requestAnimationFrame(step);
      else resolve();
    };
    requestAnimationFrame(step);
  });
  return { intervals, distance, width: strip.scrollWidth, end: strip.scrollLeft };
}, ms));

/**
 * Steps with the arrow key at a steady pace, timed by the page's own performance marks: the view's mark of
 * the cursor change and the viewer's mark of the display preview becoming the image shown. For each step:
 * the time from the cursor change to the first frame that shows the display preview decoded (img.decode()
 * settles at once; otherwise the frame after its decoding), and whether that was the first frame after it.
 */
const stepThrough = (driver, count, pace) => value(inPage(driver, async (count, pace) => {
  const marks = new Map();
  const observer = new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) marks.set(`${entry.name} ${entry.detail?.url ?? entry.detail}`, entry.startTime);
  });
  observer.observe({ type: "mark" });
  const nextFrame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  const decodedAtOnce = async (img) => {
    let settled = false;
    const decoding = img.decode().then(() => (settled = true), () => (settled = true));
    await new Promise((resolve) => setTimeout(resolve, 3));
    return settled ? true : decoding.then(() => false);
  };
  const watch = async (url) => {
    for (let frames = 1; ; frames++) {
      const time = await nextFrame();
      const cursorAt = marks.get(`pictrail:cursor ${url}`);
      const shownAt = marks.get(`pictrail:display-shown ${url}`);
      const img = document.querySelector("img.main");
      if (!img || img.getAttribute("src") !== url) return { ms: null, frames: null }; // the next step came first
      if (cursorAt === undefined || shownAt === undefined || !img.complete) continue;
      if (await decodedAtOnce(img)) return { ms: time - cursorAt, frames };
      return { ms: (await nextFrame()) - cursorAt, frames: frames + 1 };
    }
  };
  const watches = [];
  const intervals = [];
  let last = null;
  let running = true;
  const tick = (time) => {
    if (last !== null) intervals.push(time - last);
    last = time;
    if (running) requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  const start = performance.now();
  for (let i = 0; i < count; i++) {
    const due = start + (i + 1) * (1000 / pace);
    await new Promise((resolve) => setTimeout(resolve, Math.max(0, due - performance.now())));
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowRight", bubbles: true, cancelable: true }));
    // The view draws the new cursor's photo before the next task: its display address is then on the image.
    await new Promise((resolve) => setTimeout(resolve, 0));
    watches.push(watch(document.querySelector("img.main")?.getAttribute("src")));
  }
  const steps = await Promise.all(watches);
  running = false;
  observer.disconnect();
  return { steps: steps.map((step) => [step.ms, step.frames]), intervals };
}, count, pace));

/** Runs the strip and the stepping under one renderer; returns the figures. */
async function measureWith(renderer) {
  const dataHome = freshDataHome();
  // BENCH_APP_ENV (JSON) adds variables to the application's environment, for comparisons of rendering set-ups.
  const env = {
    DBUS_SESSION_BUS_ADDRESS: await sessionBus(),
    PICTRAIL_TEST_DIALOG_OPEN: folder,
    PICTRAIL_RENDERING: renderer,
    ...JSON.parse(process.env.BENCH_APP_ENV ?? "{}"),
  };
  const session = await launch({ dataHome, env });
  const { driver } = session;
  let report;
  const watched = stepsOf(session);
  try {
    await watched.run(`[${renderer}] run`, async () => {
      await driver.manage().setTimeouts({ script: 10 * 60 * 1000 });
      await shown(driver);
      await pastTheTour(driver);
      await shown(driver);
      await driver.manage().window().setRect({ width: 1440, height: 900 });
      await until(async () => (await inPage(driver, () => innerWidth)).value === 1440, 10000, "the window's size");
      const [pid] = webProcesses(session.process.pid);
      if (!pid) throw new Error("no web process found for this run");

      // Filmstrip: a freshly opened folder, scrolled from the first photo to the last, while the web
      // process's memory is sampled; then an empty strip of the same width, scrolled the same way.
      const count = await openFolder(driver);
      report = { renderer, count };
      if (parts.includes("filmstrip")) {
        await sleep(2000);
        let sampledPeak = 0;
        const sampler = setInterval(() => (sampledPeak = Math.max(sampledPeak, memoryKiB(pid).rss)), 100);
        const strip = await scrollStrip(driver, SCROLL_MS);
        clearInterval(sampler);
        sampledPeak = Math.max(sampledPeak, memoryKiB(pid).rss);
        const afterStrip = memoryKiB(pid);
        await emptyStrip(driver, strip.width);
        const empty = await scrollStrip(driver, SCROLL_MS);
        await emptyStrip(driver, 0);
        Object.assign(report, { strip, empty, sampledPeak, afterStrip });
      }

      // Stepping: the folder opened afresh (new cache, new addresses), the prefetch around the first photo let
      // finish, then the arrow key held at 10 steps per second, in chunks alternated with the bare page's.
      if (parts.includes("stepping")) {
        // The bare page lists the folder first; the cull view's own opening comes after, and the bare page
        // then steps through the same photos of that session.
        await installBarePage(driver);
        await showBare(driver, true);
        await bareOpen(driver);
        await showBare(driver, false);
        await openFolder(driver);
        await showBare(driver, true);
        await bareRewind(driver);
        await showBare(driver, false);
        await sleep(3000);
        report.stepping = { steps: [], intervals: [] };
        report.bare = { steps: [], intervals: [] };
        for (let done = 0; done < steps; done += stepChunk) {
          const n = Math.min(stepChunk, steps - done);
          const page = await stepThrough(driver, n, 10);
          report.stepping.steps.push(...page.steps);
          report.stepping.intervals.push(...page.intervals);
          await showBare(driver, true);
          await sleep(1000);
          const bare = await bareStepThrough(driver, n, 10);
          report.bare.steps.push(...bare.steps);
          report.bare.intervals.push(...bare.intervals);
          await showBare(driver, false);
          await sleep(1000);
        }
      }
      report.final = memoryKiB(pid);
    });
  } finally {
    await session.close();
  }
  return report;
}

const reports = [];
for (const renderer of renderers) {
  try {
    reports.push(await measureWith(renderer));
  } catch (error) {
    if (endedByGlCrash(renderer, error)) continue;
    throw error;
  }
}

const verdict = (ok) => (ok ? "ok" : "short");
const mib = (kib) => kib / 1024;
const mean = (values) => values.reduce((a, b) => a + b, 0) / values.length;
console.log(`photos: ${reports[0].count} (${folder})`);
for (const { renderer: tag, strip, empty, sampledPeak, afterStrip, stepping, bare, final } of reports) {
  if (stepping) {
    const summary = (who, run) => {
      // A step whose preview never showed before the next key comes back with null.
      const times = run.steps.map(([ms]) => (ms === null ? Infinity : ms));
      const firstFrame = (run.steps.filter(([, frames]) => frames === 1).length / times.length) * 100;
      const missed = times.filter((ms) => ms === Infinity).length;
      console.log(`[${tag}] ${who}: ${times.length} steps at 10 per second; cursor change to display preview on screen: median ` +
        `${percentile(times, 50).toFixed(1)} ms, p95 ${percentile(times, 95).toFixed(1)} ms; ${missed} not before the next step; ` +
        `frames meanwhile: median ${percentile(run.intervals, 50).toFixed(1)} ms apart, mean ${mean(run.intervals).toFixed(1)} ms, p95 ${percentile(run.intervals, 95).toFixed(1)} ms`);
      return { firstFrame, p95: percentile(run.intervals, 95), within: (times.filter((ms) => ms <= frame).length / times.length) * 100 };
    };
    if (process.env.BENCH_VERBOSE) console.log(JSON.stringify(stepping.steps));
    const page = summary("stepping", stepping);
    const floor = summary("bare page stepping", bare);
    const ratio = page.p95 / floor.p95;
    console.log(`measure page-stepping-first-frame/${tag}: ${page.firstFrame.toFixed(1)} % of steps showed the display preview, decoded, in the first frame after the cursor change (bare page ${floor.firstFrame.toFixed(1)} %)`);
    console.log(`measure page-stepping-within-a-frame/${tag}: ${page.within.toFixed(1)} % of steps showed the display preview within 16.7 ms (bare page ${floor.within.toFixed(1)} %)`);
    console.log(`goal page-stepping/${tag}: ${page.firstFrame.toFixed(1)} % in the first frame, p95 frame interval ${ratio.toFixed(2)}x the bare page's ` +
      `(${page.p95.toFixed(1)} / ${floor.p95.toFixed(1)} ms) (target >= 99 %, <= ${intervalTarget}x) ${verdict(page.firstFrame >= 99 && ratio <= intervalTarget)}`);
  }
  if (strip) {
    const stripP95 = percentile(strip.intervals, 95);
    const emptyP95 = percentile(empty.intervals, 95);
    const line = (what, run, p95) => console.log(`[${tag}] ${what}: ${run.distance} px in ${SCROLL_MS / 1000} s, ${run.intervals.length} frames, ` +
      `intervals median ${percentile(run.intervals, 50).toFixed(1)} ms, p95 ${p95.toFixed(1)} ms, max ${Math.max(...run.intervals).toFixed(1)} ms`);
    line("filmstrip", strip, stripP95);
    line("empty strip", empty, emptyP95);
    console.log(`[${tag}] web process: ${mib(sampledPeak).toFixed(0)} MiB at most while scrolling, ${mib(afterStrip.peak).toFixed(0)} MiB ` +
      `peak since its start when the scroll ended, ${mib(final.peak).toFixed(0)} MiB at the end of the run`);
    const ratio = stripP95 / emptyP95;
    const peak = mib(afterStrip.peak);
    console.log(`goal filmstrip-scroll/${tag}: ${ratio.toFixed(2)}x the empty strip's p95 frame interval (target 1.2x) ${verdict(ratio <= 1.2)}`);
    console.log(`goal filmstrip-memory/${tag}: ${peak.toFixed(0)} MiB web process peak (target < 600 MiB) ${verdict(peak < 600)}`);
  }
}
process.exit(0);
