// Drives the cull screens of the real application over a folder of 2,000 photos. The screens run in the
// application's page (the component harness of ui/src/test), over the native source and the "preview"
// scheme, as the cull view uses them.
import { readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";

const [build, folder] = process.argv.slice(2);
process.env.PICTRAIL_APP ??= join(build, "native/app/pictrail");
const { freshDataHome, inPage, launch, sleep } = await import("../../tests/e2e/harness.mjs");
const { bundle, inject } = await import("../../tests/e2e/page_bundle.mjs");

const steps = Number(process.env.BENCH_STEPS ?? 300);
// BENCH_PARTS=filmstrip or stepping runs only that part.
const parts = (process.env.BENCH_PARTS ?? "filmstrip,stepping").split(",");
const frame = 1000 / 60;
// The whole strip in 30 s: some 9,000 px and 65 thumbnails a second, a fast fling held to the end.
const SCROLL_MS = 30000;
const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
};

/** The web process of the application started with this data folder (other engineers' run beside it). */
function webProcess(dataHome) {
  for (const pid of readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
    try {
      if (!readFileSync(`/proc/${pid}/cmdline`, "utf8").includes("WebKitWebProcess")) continue;
      if (readFileSync(`/proc/${pid}/environ`, "utf8").split("\0").includes(`XDG_DATA_HOME=${join(dataHome, "data")}`)) return pid;
    } catch {
      // gone meanwhile
    }
  }
  throw new Error("no web process found for this run");
}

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

/** Scrolls the mounted strip from its start to its end over `ms`, one position per frame: frame intervals. */
const scrollStrip = (driver, ms) => value(inPage(driver, async (ms) => {
  const strip = document.querySelector(".strip");
  strip.scrollLeft = 0;
  await window.cullHarness.painted();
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

const dataHome = freshDataHome();
// BENCH_APP_ENV (JSON) adds variables to the application's environment, for comparisons of rendering set-ups.
const session = await launch({ dataHome, env: JSON.parse(process.env.BENCH_APP_ENV ?? "{}") });
const { driver } = session;
let report;
try {
  await driver.manage().setTimeouts({ script: 10 * 60 * 1000 });
  await driver.manage().window().setRect({ width: 1440, height: 900 });
  await inject(driver, await bundle("src/test/harness/cullHarness.tsx"));
  const pid = webProcess(dataHome);

  // Filmstrip: a freshly opened folder, scrolled from the first photo to the last, while the web
  // process's memory is sampled; then an empty strip of the same width, scrolled the same way.
  const count = await value(inPage(driver, (path) => window.cullHarness.openSession(path), folder));
  report = { count };
  if (parts.includes("filmstrip")) {
    await sleep(2000);
    let sampledPeak = 0;
    const sampler = setInterval(() => (sampledPeak = Math.max(sampledPeak, memoryKiB(pid).rss)), 100);
    const strip = await scrollStrip(driver, SCROLL_MS);
    clearInterval(sampler);
    sampledPeak = Math.max(sampledPeak, memoryKiB(pid).rss);
    const afterStrip = memoryKiB(pid);
    await value(inPage(driver, (width) => window.cullHarness.emptyStrip(width), strip.width));
    const empty = await scrollStrip(driver, SCROLL_MS);
    Object.assign(report, { strip, empty, sampledPeak, afterStrip });
  }

  // Stepping: the folder opened afresh (new cache, new addresses), the prefetch around the first photo let
  // finish, then the arrow key held at 10 steps per second.
  if (parts.includes("stepping")) {
    await value(inPage(driver, (path) => window.cullHarness.openSession(path), folder));
    await sleep(3000);
    report.stepping = await stepThrough(driver, steps, 10);
  }
  report.final = memoryKiB(pid);
} finally {
  await session.close();
}

const { count, strip, empty, sampledPeak, afterStrip, stepping, final } = report;
const verdict = (ok) => (ok ? "ok" : "short");
const mib = (kib) => kib / 1024;
console.log(`photos: ${count} (${folder})`);
if (stepping) {
  // A step whose preview never showed before the next key comes back with null.
  const times = stepping.steps.map(([ms]) => (ms === null ? Infinity : ms));
  if (process.env.BENCH_VERBOSE) console.log(JSON.stringify(stepping.steps));
  const share = (times.filter((ms) => ms <= frame).length / times.length) * 100;
  const firstFrame = (stepping.steps.filter(([, frames]) => frames === 1).length / times.length) * 100;
  const missed = times.filter((ms) => ms === Infinity).length;
  console.log(`stepping: ${times.length} steps at 10 per second; cursor change to display preview on screen: median ` +
    `${percentile(times, 50).toFixed(1)} ms, p95 ${percentile(times, 95).toFixed(1)} ms; ${missed} not before the next step; ` +
    `the page's frames meanwhile: median ${percentile(stepping.intervals, 50).toFixed(1)} ms apart, p95 ${percentile(stepping.intervals, 95).toFixed(1)} ms`);
  console.log(`measure page-stepping-first-frame: ${firstFrame.toFixed(1)} % of steps showed the display preview, decoded, in the first frame after the cursor change`);
  console.log(`goal page-stepping: ${share.toFixed(1)} % of steps showed the display preview within one frame, 16.7 ms (target 95 %) ${verdict(share >= 95)}`);
}
if (strip) {
  const stripP95 = percentile(strip.intervals, 95);
  const emptyP95 = percentile(empty.intervals, 95);
  const line = (what, run, p95) => console.log(`${what}: ${run.distance} px in ${SCROLL_MS / 1000} s, ${run.intervals.length} frames, ` +
    `intervals median ${percentile(run.intervals, 50).toFixed(1)} ms, p95 ${p95.toFixed(1)} ms, max ${Math.max(...run.intervals).toFixed(1)} ms`);
  line("filmstrip", strip, stripP95);
  line("empty strip", empty, emptyP95);
  console.log(`web process: ${mib(sampledPeak).toFixed(0)} MiB at most while scrolling, ${mib(afterStrip.peak).toFixed(0)} MiB ` +
    `peak since its start when the scroll ended, ${mib(final.peak).toFixed(0)} MiB at the end of the run`);
  const ratio = stripP95 / emptyP95;
  const peak = mib(afterStrip.peak);
  console.log(`goal filmstrip-scroll: ${ratio.toFixed(2)}x the empty strip's p95 frame interval (target 1.2x) ${verdict(ratio <= 1.2)}`);
  console.log(`goal filmstrip-memory: ${peak.toFixed(0)} MiB web process peak (target < 600 MiB) ${verdict(peak < 600)}`);
}
process.exit(0);
