// Rounds of the page (each a fresh opening of the folder: new cache, new URLs) and of the floor, alternated,
// so that both see the same machine state; compares their medians.
import { execFileSync } from "node:child_process";
import { join } from "node:path";

const [build, folder] = process.argv.slice(2);
process.env.PICTRAIL_APP ??= join(build, "native/app/pictrail");
const { inPage, launch } = await import("../../tests/e2e/harness.mjs");

const rounds = Number(process.env.BENCH_RUNS ?? 5);
const target = 1.25;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// One round in the page: open the folder, put every thumbnail in the page, wait until all have loaded.
async function pageRound(driver) {
  const result = await inPage(driver, async (path) => {
    const start = performance.now();
    const photos = await window.__PICTRAIL__.invoke("cull_open_folder", { path });
    const opened = performance.now() - start;
    const strip = document.createElement("div");
    document.body.replaceChildren(strip);
    const loads = photos.map((photo) => new Promise((resolve) => {
      const img = document.createElement("img");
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

const floorRound = () => Number(execFileSync(join(build, "bench/preview_service/preview_floor_bench"), [folder, "1"]));

const session = await launch();
const page = [];
const opened = [];
const floor = [];
let count = 0;
try {
  await pageRound(session.driver); // warms the page and the file cache
  floorRound();
  for (let i = 0; i < rounds; i++) {
    const round = await pageRound(session.driver);
    page.push(round.ms);
    opened.push(round.opened);
    count = round.count;
    floor.push(floorRound());
  }
} finally {
  await session.close();
}

const ratio = median(page) / median(floor);
console.log(`photos: ${count} (${folder})`);
console.log(`page, open to all thumbnails shown: median ${median(page).toFixed(0)} ms (opening itself ${median(opened).toFixed(0)} ms)`);
console.log(`floor, bare listing, render and encode on ${execFileSync("nproc").toString().trim()} cores: median ${median(floor).toFixed(0)} ms`);
console.log(
  `goal preview-service: ${ratio.toFixed(2)}x the floor (page ${median(page).toFixed(0)} ms / floor ` +
    `${median(floor).toFixed(0)} ms) (target ${target}x) ${ratio <= target ? "ok" : "short"}`,
);
process.exit(0);
