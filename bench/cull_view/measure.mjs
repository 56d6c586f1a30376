// The cull view in the real application, on a folder of RAW photos:
// - open to first frame: rounds of the page (the folder chosen through the dialog's test hook, timed from the
//   click to the page's own first-frame mark: the display preview and the thumbnails in the strip's view
//   loaded and painted), each a fresh opening (new previews, new URLs), alternated with rounds of the floor
//   (the engine alone lists the folder and renders the first display preview and 24 thumbnails); compares
//   their medians.
// - a judging session: verdicts by key (real key events through the driver) at 10 a second with autosave on;
//   the page's key-to-paint measures (from the key event to the end of the frame painted after it), and the
//   session saved in local storage, read after the application has been closed and started again.
import { execFileSync } from "node:child_process";
import { join } from "node:path";

const [build, folder] = process.argv.slice(2);
process.env.PICTRAIL_APP ??= join(build, "native/app/pictrail");
const { Key, freshDataHome, inPage, launch, pastTheTour, shown, sleep, until } = await import("../../tests/e2e/harness.mjs");
const { appProcess, sessionBus } = await import("../../tests/e2e/service.mjs");

const rounds = Number(process.env.BENCH_RUNS ?? 5);
const verdicts = Number(process.env.BENCH_VERDICTS ?? 500);
const openTarget = 1.3;
const frameMs = 1000 / 60;
const keyGapMs = 100;

const sorted = (values) => [...values].sort((a, b) => a - b);
const median = (values) => sorted(values)[Math.floor(values.length / 2)];
const percentile = (values, p) => sorted(values)[Math.min(values.length - 1, Math.ceil((p / 100) * values.length) - 1)];
const list = (values) => values.map((v) => v.toFixed(0)).join(", ");

/** One opening in the page, from the click on the folder button to the first-frame mark of that opening. */
async function openRound(driver) {
  const result = await inPage(driver, () => {
    const button = [...document.querySelectorAll("button")].find((b) =>
      /^(Choose a folder|Add a folder)$/.test(b.textContent.trim()),
    );
    if (!button) throw new Error("no folder button");
    performance.clearMarks("pictrail:first-frame");
    const start = performance.now();
    return new Promise((resolve, reject) => {
      const observer = new PerformanceObserver((entries) => {
        const mark = entries.getEntriesByName("pictrail:first-frame")[0];
        if (!mark) return;
        observer.disconnect();
        resolve({ ms: mark.startTime - start, thumbnails: mark.detail?.thumbnails ?? 0 });
      });
      observer.observe({ type: "mark" });
      setTimeout(() => reject(new Error("no first frame within 25 s")), 25000);
      button.click();
    });
  });
  if (!result.value) throw new Error(`opening failed: ${JSON.stringify(result)}`);
  if (result.value.thumbnails === 0) throw new Error("the first frame came without its thumbnails");
  return result.value;
}

const floorRound = () =>
  execFileSync(join(build, "bench/cull_view/cull_view_floor"), [folder, "1"]).toString().trim().split(" ").map(Number)[0];

const dataHome = freshDataHome();
const env = { DBUS_SESSION_BUS_ADDRESS: await sessionBus(), PICTRAIL_TEST_DIALOG_OPEN: folder };
let session = await launch({ dataHome, env });
const page = [];
const floor = [];
let thumbnails = 0;
let photoCount = "";
try {
  const { driver } = session;
  await shown(driver);
  await pastTheTour(driver);
  await shown(driver);
  await driver.manage().window().setRect({ width: 1400, height: 900 });
  await until(async () => (await inPage(driver, () => innerWidth)).value === 1400, 10000, "the window's size");

  // ---- Open to first frame ---------------------------------------------------------------------------
  await openRound(driver); // warms the page and the file cache
  floorRound();
  for (let i = 0; i < rounds; i++) {
    await sleep(1500); // the previous opening's prefetching ends
    const round = await openRound(driver);
    page.push(round.ms);
    thumbnails = round.thumbnails;
    floor.push(floorRound());
  }
  photoCount = (await inPage(driver, () => document.querySelector(".statusbar .pos")?.textContent.replace(/\s+/g, " ") ?? "")).value;

  // ---- A judging session -----------------------------------------------------------------------------
  await sleep(1500);
  await inPage(driver, () => performance.clearMeasures("pictrail:key-to-paint"));
  const keys = Array.from({ length: verdicts }, (_, i) => (i % 3 === 2 ? "1" : "2"));
  const started = Date.now();
  // In chunks of 50: each a single chain of key presses 100 ms apart, played by the driver.
  for (let at = 0; at < keys.length; at += 50) {
    let chain = driver.actions();
    for (const key of keys.slice(at, at + 50)) chain = chain.keyDown(key).keyUp(key).pause(keyGapMs);
    await chain.perform();
  }
  const seconds = (Date.now() - started) / 1000;
  const measures = await until(async () => {
    const found = (await inPage(driver, () => performance.getEntriesByName("pictrail:key-to-paint").map((m) => m.duration))).value;
    return found.length >= verdicts && found;
  }, 10000, "a key-to-paint measure for every key");
  const p99 = percentile(measures, 99);
  console.log(
    `judging: ${verdicts} verdicts by key in ${seconds.toFixed(1)} s (${(verdicts / seconds).toFixed(1)} a second); ` +
      `key-to-paint median ${median(measures).toFixed(1)} ms, p90 ${percentile(measures, 90).toFixed(1)} ms, ` +
      `p99 ${p99.toFixed(1)} ms, max ${Math.max(...measures).toFixed(1)} ms; over one frame: ` +
      `${measures.filter((m) => m > frameMs).length}`,
  );

  // The window closed right after the last key, then the application started again.
  await inPage(driver, () => document.querySelector(".win-btn.is-close").click());
  await until(() => appProcess(dataHome) === null, 15000, "the application to end");
  void session.close().catch(() => {});
  session = await launch({ dataHome, env });
  await shown(session.driver);
  const saved = (await inPage(session.driver, (path) => JSON.parse(localStorage.getItem(`pictrail.cull-session:${path}`) ?? "null"), folder)).value;
  const kept = saved && typeof saved.verdicts === "object" ? Object.keys(saved.verdicts).length : 0;

  const ratio = median(page) / median(floor);
  console.log(`folder: ${folder} (${photoCount})`);
  console.log(`page, choice to first frame (display preview and ${thumbnails} thumbnails shown): median ${median(page).toFixed(0)} ms (runs: ${list(page)})`);
  console.log(`floor, listing, first display preview and 24 thumbnails on ${execFileSync("nproc").toString().trim()} cores: median ${median(floor).toFixed(0)} ms (runs: ${list(floor)})`);
  console.log(
    `goal open-to-first-frame: ${ratio.toFixed(2)}x the floor (page ${median(page).toFixed(0)} ms / floor ` +
      `${median(floor).toFixed(0)} ms) (target <= ${openTarget}x) ${ratio <= openTarget ? "ok" : "short"}`,
  );
  console.log(
    `goal judging-key-to-paint: p99 ${p99.toFixed(1)} ms over ${measures.length} verdicts at ${(verdicts / seconds).toFixed(1)} a second ` +
      `(target < ${frameMs.toFixed(1)} ms) ${p99 < frameMs ? "ok" : "short"}`,
  );
  console.log(
    `goal judging-saved: ${kept} of ${verdicts} verdicts in the saved session after closing and restarting ` +
      `(target ${verdicts}) ${kept === verdicts ? "ok" : "short"}`,
  );
} finally {
  await session.close().catch(() => {});
}
process.exit(0);
