// Rounds of the page (each a fresh opening of the folder: new cache, new URLs) and of the floor, alternated,
// so that both see the same machine state; compares their medians.
import { execFileSync } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";

const [build, folder] = process.argv.slice(2);
process.env.PICTRAIL_APP ??= join(build, "native/app/pictrail");
const { inPage, launch } = await import("../../tests/e2e/harness.mjs");

const rounds = Number(process.env.BENCH_RUNS ?? 5);
const target = 1.25;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// One round in the page: open the folder, put every thumbnail in the page, wait until all have loaded. Each
// thumbnail sits in a cell sized from its photo's aspect before it arrives, as in the filmstrip: without
// that, every arrival would lay out and paint the whole strip again, and the web view's software
// rasterizer (there is no GPU under Xvfb) would take some 15 % of the cores away from the renders.
async function pageRound(driver) {
  const result = await inPage(driver, async (path) => {
    const start = performance.now();
    const photos = await window.__PICTRAIL__.invoke("cull_open_folder", { path });
    const opened = performance.now() - start;
    const strip = document.createElement("div");
    document.body.replaceChildren(strip);
    const loads = photos.map((photo) => new Promise((resolve) => {
      const img = document.createElement("img");
      img.decoding = "async";
      img.style.cssText = `height: 72px; width: ${Math.round(72 * (photo.aspect || 1.5))}px; object-fit: cover`;
      img.onload = () => resolve(img.naturalWidth > 0);
      img.onerror = () => resolve(false);
      img.src = photo.thumbUrl;
      strip.appendChild(img);
    }));
    const loaded = (await Promise.all(loads)).filter(Boolean).length;
    return { ms: performance.now() - start, opened, loaded, count: photos.length };
  }, folder);
  if (!result.value) throw new Error(`page round failed: ${JSON.stringify(result)}`);
  if (result.value.loaded !== result.value.count) throw new Error(`only ${result.value.loaded} thumbnails loaded`);
  return result.value;
}

// CPU seconds used so far by our application and by the web view's processes (every descendant of this
// process, by name), to show where a round's work goes.
function cpuByProgram() {
  const processes = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const close = stat.lastIndexOf(")");
      const fields = stat.slice(close + 2).split(" ");
      processes.set(Number(entry), {
        name: stat.slice(stat.indexOf("(") + 1, close),
        parent: Number(fields[1]),
        cpu: (Number(fields[11]) + Number(fields[12])) / 100,
      });
    } catch {
      // ended meanwhile
    }
  }
  const out = { ours: 0, webView: 0 };
  for (const p of processes.values()) {
    let ancestor = p.parent;
    while (ancestor > 1 && ancestor !== process.pid) ancestor = processes.get(ancestor)?.parent ?? 0;
    if (ancestor !== process.pid) continue;
    if (p.name === "pictrail") out.ours += p.cpu;
    else if (p.name.startsWith("WebKitWebProces") || p.name.startsWith("WebKitNetworkPr")) out.webView += p.cpu;
  }
  return out;
}

const floorRound = () => {
  const [ms, cpu] = execFileSync(join(build, "bench/preview_service/preview_floor_bench"), [folder, "1"])
    .toString()
    .trim()
    .split(" ")
    .map(Number);
  return { ms, cpu };
};

const session = await launch();
const page = [];
const opened = [];
const floor = [];
const cpu = { ours: 0, webView: 0, floor: 0 };
let count = 0;
try {
  await pageRound(session.driver); // warms the page and the file cache
  floorRound();
  for (let i = 0; i < rounds; i++) {
    const before = cpuByProgram();
    const round = await pageRound(session.driver);
    const after = cpuByProgram();
    cpu.ours += (after.ours - before.ours) / rounds;
    cpu.webView += (after.webView - before.webView) / rounds;
    page.push(round.ms);
    opened.push(round.opened);
    count = round.count;
    const bare = floorRound();
    floor.push(bare.ms);
    cpu.floor += bare.cpu / rounds;
  }
} finally {
  await session.close();
}

const ratio = median(page) / median(floor);
console.log(`photos: ${count} (${folder})`);
console.log(`page, open to all thumbnails shown: median ${median(page).toFixed(0)} ms (opening itself ${median(opened).toFixed(0)} ms)`);
console.log(`floor, bare listing, render and encode on ${execFileSync("nproc").toString().trim()} cores: median ${median(floor).toFixed(0)} ms`);
console.log(
  `CPU time of a round: page ${cpu.ours.toFixed(2)} s ours and ${cpu.webView.toFixed(2)} s the web view's; ` +
    `floor ${cpu.floor.toFixed(2)} s`,
);
console.log(
  `goal preview-service: ${ratio.toFixed(2)}x the floor (page ${median(page).toFixed(0)} ms / floor ` +
    `${median(floor).toFixed(0)} ms) (target ${target}x) ${ratio <= target ? "ok" : "short"}`,
);
process.exit(0);
