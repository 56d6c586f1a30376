// The cull view in the real application, on a folder of RAW photos, against the bare page
// (bench/common/bare_page.mjs) in the same window, on the same folder and the same renderer: once with the
// page painted on the CPU and once through GL (PICTRAIL_RENDERING=gpu). For each:
// - open to first frame: rounds of the page (the folder chosen through the dialog's test hook, timed from the
//   click to the page's own first-frame mark: the display preview and the thumbnails in the strip's view
//   loaded and painted), each a fresh opening (new previews, new URLs), alternated with rounds of the bare
//   page (the same opening and first frame; then the same pictures shown again at new addresses, their
//   previews rendered natively already: the page's own share) and of the engine's floor (the engine alone
//   lists the folder and renders the first display preview and 24 thumbnails). The floor of the goal is the
//   engine's plus the bare page's share.
// - a judging session: verdicts by key (real key events through the driver) at 10 a second with autosave
//   on, in chunks of 50 alternated with as many keys to the bare page; key-to-paint measures (from the key
//   event to the end of the frame painted after it) of both, and the session saved in local storage, read
//   after the application has been closed and started again (on the first renderer).
import { execFileSync } from "node:child_process";
import { join } from "node:path";

const [build, folder] = process.argv.slice(2);
process.env.PICTRAIL_APP ??= join(build, "native/app/pictrail");
const { freshDataHome, inPage, launch, pastTheTour, shown, sleep, until } = await import("../../tests/e2e/harness.mjs");
const { appProcess, sessionBus } = await import("../../tests/e2e/service.mjs");
const { BARE, bareOpen, bareShowFirst, installBarePage, showBare } = await import("../common/bare_page.mjs");
const { endedByGlCrash, stepsOf } = await import("../common/steps.mjs");

const rounds = Number(process.env.BENCH_RUNS ?? 5);
const verdicts = Number(process.env.BENCH_VERDICTS ?? 500);
// BENCH_RENDERERS=cpu or gpu runs only that one.
const renderers = (process.env.BENCH_RENDERERS ?? "cpu,gpu").split(",");
const openTarget = 1.3;
const p99Target = 1.5;
const medianTarget = 1.3;
const frameMs = 1000 / 60;
const keyGapMs = 100;
const chunk = 50;

const sorted = (values) => [...values].sort((a, b) => a - b);
const median = (values) => sorted(values)[Math.floor(values.length / 2)];
const percentile = (values, p) => sorted(values)[Math.min(values.length - 1, Math.ceil((p / 100) * values.length) - 1)];
const list = (values) => values.map((v) => v.toFixed(0)).join(", ");
const spread = (values) => `${Math.min(...values).toFixed(0)}-${Math.max(...values).toFixed(0)}`;
const verdict = (ok) => (ok ? "ok" : "short");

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
      setTimeout(() => reject(new Error("no first frame within 60 s")), 60000);
      button.click();
    });
  });
  if (!result.value) throw new Error(`opening failed: ${JSON.stringify(result)}`);
  if (result.value.thumbnails === 0) throw new Error("the first frame came without its thumbnails");
  return result.value;
}

function floorRound() {
  const [totals, listings] = execFileSync(join(build, "bench/cull_view/cull_view_floor"), [folder, "1"]).toString().trim().split("\n");
  return { ms: Number(totals.split(" ")[0]), listMs: Number(listings.split(" ")[0]) };
}

/** Presses `keys` through the driver, 100 ms apart, in one chain. */
async function press(driver, keys) {
  let chain = driver.actions();
  for (const key of keys) chain = chain.keyDown(key).keyUp(key).pause(keyGapMs);
  await chain.perform();
}

const measures = (driver, name, count) =>
  until(async () => {
    const found = (await inPage(driver, (name) => performance.getEntriesByName(name).map((m) => m.duration), name)).value;
    return found.length >= count && found;
  }, 10000, `a ${name} measure for every key`);

/** Runs the page and its floor under one renderer; returns the figures. */
async function measureWith(renderer, checkSaved) {
  const dataHome = freshDataHome();
  const env = {
    DBUS_SESSION_BUS_ADDRESS: await sessionBus(),
    PICTRAIL_TEST_DIALOG_OPEN: folder,
    PICTRAIL_RENDERING: renderer,
  };
  let session = await launch({ dataHome, env });
  const out = { renderer, page: [], bare: [], bareShow: [], bareList: [], floor: [], floorList: [] };
  try {
    const { driver } = session;
    const step = stepsOf(session).run;
    const tag = `[${renderer}]`;
    await step(`${tag} start`, async () => {
      await shown(driver);
      await pastTheTour(driver);
      await shown(driver);
      await driver.manage().window().setRect({ width: 1400, height: 900 });
      await until(async () => (await inPage(driver, () => innerWidth)).value === 1400, 10000, "the window's size");
    });

    // ---- Open to first frame -------------------------------------------------------------------------
    await step(`${tag} warming opening`, async () => {
      await openRound(driver); // warms the page and the file cache
      await installBarePage(driver);
      await showBare(driver, true);
      await bareOpen(driver);
      await showBare(driver, false);
      floorRound();
    });
    for (let i = 0; i < rounds; i++) {
      await sleep(1500); // the previous opening's prefetching ends
      const round = await step(`${tag} opening ${i + 1}: page`, () => openRound(driver));
      out.page.push(round.ms);
      out.thumbnails = round.thumbnails;
      await sleep(1500);
      const bare = await step(`${tag} opening ${i + 1}: bare page`, async () => {
        await showBare(driver, true);
        return bareOpen(driver);
      });
      out.bare.push(bare.ms);
      out.bareList.push(bare.listMs);
      await sleep(1500);
      out.bareShow.push(
        await step(`${tag} opening ${i + 1}: bare page's showing again`, async () => {
          const shownAgain = await bareShowFirst(driver);
          await showBare(driver, false);
          return shownAgain.ms;
        }),
      );
      const floor = await step(`${tag} opening ${i + 1}: engine floor`, async () => floorRound());
      out.floor.push(floor.ms);
      out.floorList.push(floor.listMs);
    }
    // The cull view's own opening last: the one it judges in.
    await sleep(1500);
    out.photoCount = await step(`${tag} the judging session's opening`, async () => {
      await openRound(driver);
      return (await inPage(driver, () => document.querySelector(".statusbar .pos")?.textContent.replace(/\s+/g, " ") ?? "")).value;
    });

    // ---- A judging session, alternated with the bare page -----------------------------------------------
    await sleep(1500);
    await inPage(driver, (names) => names.forEach((name) => performance.clearMeasures(name)), ["pictrail:key-to-paint", BARE.keyToPaint]);
    const keys = Array.from({ length: verdicts }, (_, i) => (i % 3 === 2 ? "1" : "2"));
    let pageSeconds = 0;
    for (let at = 0; at < keys.length; at += chunk) {
      const those = keys.slice(at, at + chunk);
      const span = `keys ${at + 1}-${at + those.length} of ${keys.length}`;
      const started = Date.now();
      await step(`${tag} judging, ${span} to the page`, () => press(driver, those));
      pageSeconds += (Date.now() - started) / 1000;
      await step(`${tag} judging, ${span} to the bare page`, async () => {
        await showBare(driver, true);
        await press(driver, those);
        await showBare(driver, false);
      });
    }
    out.rate = verdicts / pageSeconds;
    out.keys = await step(`${tag} the page's key-to-paint measures`, () => measures(driver, "pictrail:key-to-paint", verdicts));
    out.bareKeys = await step(`${tag} the bare page's key-to-paint measures`, () => measures(driver, BARE.keyToPaint, verdicts));

    if (checkSaved) {
      // The window closed right after the last key, then the application started again.
      await step(`${tag} closing after the judging`, async () => {
        await inPage(driver, () => document.querySelector(".win-btn.is-close").click());
        await until(() => appProcess(dataHome) === null, 15000, "the application to end");
      });
      void session.close().catch(() => {});
      session = await launch({ dataHome, env });
      out.kept = await stepsOf(session).run(`${tag} the saved session after the restart`, async () => {
        await shown(session.driver);
        const saved = (await inPage(session.driver, (path) => JSON.parse(localStorage.getItem(`pictrail.cull-session:${path}`) ?? "null"), folder)).value;
        return saved && typeof saved.verdicts === "object" ? Object.keys(saved.verdicts).length : 0;
      });
    }
  } finally {
    await session.close().catch(() => {});
  }
  return out;
}

// Each renderer's figures as soon as its run ends: a run that fails keeps those before it.
function report(r, first) {
  if (first) console.log(`folder: ${folder} (${r.photoCount})`);
  const tag = r.renderer;
  const floor = median(r.floor) + median(r.bareShow);
  const ratio = median(r.page) / floor;
  console.log(`[${tag}] page, choice to first frame (display preview and ${r.thumbnails} thumbnails shown): median ${median(r.page).toFixed(0)} ms (runs: ${list(r.page)})`);
  console.log(`[${tag}] bare page, the same opening: median ${median(r.bare).toFixed(0)} ms (runs: ${list(r.bare)}), of which the listing through the bridge ${median(r.bareList).toFixed(0)} ms (runs: ${list(r.bareList)})`);
  console.log(`[${tag}] bare page, the same pictures shown again, rendered already: median ${median(r.bareShow).toFixed(0)} ms (runs: ${list(r.bareShow)})`);
  console.log(`[${tag}] engine floor, listing, first display preview and 24 thumbnails on ${execFileSync("nproc").toString().trim()} cores: median ${median(r.floor).toFixed(0)} ms (runs: ${list(r.floor)}), of which the listing ${median(r.floorList).toFixed(0)} ms (runs: ${list(r.floorList)})`);
  console.log(`measure open-to-first-frame-ms/${tag}: page ${median(r.page).toFixed(0)} ms (spread ${spread(r.page)}), bare page ${median(r.bare).toFixed(0)} ms (spread ${spread(r.bare)})`);
  console.log(`measure bridge-listing/${tag}: ${median(r.bareList).toFixed(0)} ms through the bridge against ${median(r.floorList).toFixed(0)} ms for the engine's listing alone`);
  console.log(
    `goal open-to-first-frame/${tag}: ${ratio.toFixed(2)}x the floor (page ${median(r.page).toFixed(0)} ms / engine ` +
      `${median(r.floor).toFixed(0)} ms + bare page's showing ${median(r.bareShow).toFixed(0)} ms) (target <= ${openTarget}x) ${verdict(ratio <= openTarget)}`,
  );
  const p99 = percentile(r.keys, 99);
  const bareP99 = percentile(r.bareKeys, 99);
  const med = median(r.keys);
  const bareMed = median(r.bareKeys);
  const line = (who, values) =>
    `[${tag}] ${who}: key-to-paint median ${median(values).toFixed(1)} ms, p90 ${percentile(values, 90).toFixed(1)} ms, ` +
    `p99 ${percentile(values, 99).toFixed(1)} ms, max ${Math.max(...values).toFixed(1)} ms; over one frame: ${values.filter((m) => m > frameMs).length} of ${values.length}`;
  console.log(`[${tag}] judging: ${verdicts} verdicts by key at ${r.rate.toFixed(1)} a second, alternated in chunks of ${chunk} with as many keys to the bare page`);
  console.log(line("page", r.keys));
  console.log(line("bare page", r.bareKeys));
  console.log(`measure judging-key-to-paint-ms/${tag}: page median ${med.toFixed(1)} ms, p99 ${p99.toFixed(1)} ms; bare page median ${bareMed.toFixed(1)} ms, p99 ${bareP99.toFixed(1)} ms`);
  const ok = p99 / bareP99 <= p99Target && med / bareMed <= medianTarget;
  console.log(
    `goal judging-key-to-paint/${tag}: p99 ${(p99 / bareP99).toFixed(2)}x, median ${(med / bareMed).toFixed(2)}x the bare page's ` +
      `(target p99 <= ${p99Target}x, median <= ${medianTarget}x) ${verdict(ok)}`,
  );
  if (!first) return;
  console.log(
    `goal judging-saved: ${r.kept} of ${verdicts} verdicts in the saved session after closing and restarting ` +
      `(target ${verdicts}) ${verdict(r.kept === verdicts)}`,
  );
}

for (const [i, renderer] of renderers.entries()) {
  try {
    report(await measureWith(renderer, i === 0), i === 0);
  } catch (error) {
    if (endedByGlCrash(renderer, error)) continue;
    console.error(`cull view benchmark failed: ${error.message}`);
    process.exit(1);
  }
}
process.exit(0);
