// Measures exec -> the first frame on screen that shows the page, for our application and for MiniBrowser
// on the same built page served from loopback, alternating runs so that both see the same machine state.
// Both are watched the same way, from outside: bench_first_frame starts the program and looks at its
// window's pixels in the X server each time something is drawn into it (for MiniBrowser, the part under
// its toolbar), so the line says what a user sees, whatever the page on main shows first.
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, normalize } from "node:path";

const build = process.argv[2];
const app = join(build, "native/app/pictrail");
const observer = join(build, "bench/startup/bench_first_frame");
const dist = join(build, "ui/dist");
const runs = Number(process.env.BENCH_RUNS ?? 9);
const target = 1.1;

const miniBrowser = [
  "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser",
  "/usr/lib/aarch64-linux-gnu/webkit2gtk-4.1/MiniBrowser",
  "/usr/libexec/webkit2gtk-4.1/MiniBrowser",
].find(existsSync);
if (!existsSync(app) || !existsSync(observer) || !existsSync(join(dist, "index.html"))) {
  throw new Error(`no built application in ${build}`);
}
if (!miniBrowser) throw new Error("MiniBrowser not found (package libwebkit2gtk-4.1-0)");

const types = { ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css", ".png": "image/png",
  ".jpg": "image/jpeg", ".woff2": "font/woff2", ".svg": "image/svg+xml" };
const server = createServer((request, response) => {
  const address = new URL(request.url, "http://x");
  const path = normalize(decodeURIComponent(address.pathname));
  try {
    let body = readFileSync(join(dist, path === "/" ? "index.html" : path));
    if (address.searchParams.has("seen") && extname(path) === ".html") {
      body = body.toString("utf8").replace("<head>", `<head><script>localStorage.setItem("pictrail.onboarded", "1")</script>`);
    }
    response.writeHead(200, { "Content-Type": types[extname(path)] ?? "application/octet-stream" });
    response.end(body);
  } catch {
    response.writeHead(404);
    response.end();
  }
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const url = `http://127.0.0.1:${server.address().port}/index.html`;
const seenUrl = `${url}?seen`;

// A session bus of our own when there is none: otherwise every launch autolaunches one, and the
// accessibility bus it starts, and both outlive the killed process group.
let bus = null;
if (!process.env.DBUS_SESSION_BUS_ADDRESS) {
  bus = spawn("dbus-daemon", ["--session", "--nofork", "--print-address=1"], { stdio: ["ignore", "pipe", "ignore"] });
  process.env.DBUS_SESSION_BUS_ADDRESS = await new Promise((resolve, reject) => {
    let text = "";
    bus.stdout.on("data", (chunk) => {
      text += chunk;
      if (text.includes("\n")) resolve(text.trim());
    });
    bus.once("exit", (code) => reject(new Error(`dbus-daemon ended with ${code}`)));
  });
}

const homes = [];
function freshHome() {
  const home = mkdtempSync(join(tmpdir(), "pictrail-bench-"));
  homes.push(home);
  return home;
}
const envOf = (home) => ({ ...process.env, XDG_DATA_HOME: join(home, "data"), XDG_CACHE_HOME: join(home, "cache"),
  XDG_CONFIG_HOME: join(home, "config") });

// One run of the observer with these arguments: the number its answer carries. The observer ends its process
// group (itself and the program it watched) when it has its answer or gives up.
function observe(args, answer, home) {
  return new Promise((resolve, reject) => {
    const child = spawn(observer, args, { env: envOf(home), detached: true, stdio: ["ignore", "pipe", "pipe"] });
    let text = "";
    let errors = "";
    const timer = setTimeout(() => {
      try {
        process.kill(-child.pid, "SIGKILL");
      } catch {
        // already gone
      }
    }, 40000);
    child.stdout.on("data", (chunk) => (text += chunk));
    child.stderr.on("data", (chunk) => (errors += chunk));
    child.once("error", reject);
    child.once("close", () => {
      clearTimeout(timer);
      const found = answer.exec(text);
      if (found) resolve(Number(found[1]));
      else reject(new Error(`${args[args.indexOf("--") + 1]}: ${errors.trim() || "no answer within 40 s"}`));
    });
  });
}

// MiniBrowser's own toolbar is left out of what is watched: the rows above its blank page.
const toolbar = await observe(["--toolbar-height", "--", miniBrowser, "about:blank"], /toolbar height (\d+)/, freshHome());
const firstFrame = /first frame at (\d+) ms/;
const pictrail = (home) => observe(["--", app], firstFrame, home);
const browser = (page, home) => observe(["--below", String(toolbar), "--", miniBrowser, page], firstFrame, home);

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

// Alternating runs of both; each contender's launch is a function of the run's number.
async function compare(goal, what, contenders) {
  const times = Object.fromEntries(Object.keys(contenders).map((name) => [name, []]));
  for (let i = 0; i < runs; i++) {
    const order = i % 2 ? Object.keys(contenders).reverse() : Object.keys(contenders);
    for (const name of order) times[name].push(await contenders[name]());
  }
  for (const [name, values] of Object.entries(times)) {
    console.log(`${what}: ${name.padEnd(12)} median ${median(values).toFixed(0)} ms  (runs: ${values.join(", ")})`);
  }
  const ours = median(times.pictrail);
  const peer = median(times.MiniBrowser);
  const ratio = ours / peer;
  console.log(
    `goal ${goal}: ${ratio.toFixed(2)} of MiniBrowser's time to its first frame with the page, ${what} ` +
      `(ours ${ours.toFixed(0)} ms / MiniBrowser ${peer.toFixed(0)} ms) (target <= ${target.toFixed(2)}) ` +
      (ratio <= target ? "ok" : "short"),
  );
}

// A data folder of a user who is past the welcome tour: the page told so through WebDriver, and the
// application closed as a user closes it, so that its storage is on disk; then checked in a launch of its own.
async function pastTheTourHome() {
  const home = freshHome();
  process.env.PICTRAIL_APP = app;
  const { launch, pastTheTour, inPage } = await import("../../tests/e2e/harness.mjs");
  const first = await launch({ dataHome: home });
  await pastTheTour(first.driver);
  await first.close();
  const again = await launch({ dataHome: home });
  const seen = (await inPage(again.driver, () => localStorage.getItem("pictrail.onboarded"))).value;
  await again.close();
  if (seen !== "1") throw new Error("the application did not keep that the tour was seen");
  return home;
}

try {
  // Warm-up: system caches, fonts and shaders, for both.
  await pictrail(freshHome());
  await browser(url, freshHome());
  await compare("startup-first-run", "first run", {
    pictrail: () => pictrail(freshHome()),
    MiniBrowser: () => browser(url, freshHome()),
  });
  const ours = await pastTheTourHome();
  const theirs = freshHome();
  await browser(seenUrl, theirs);
  await compare("startup-later-runs", "later runs", {
    pictrail: () => pictrail(ours),
    MiniBrowser: () => browser(seenUrl, theirs),
  });
} finally {
  bus?.kill("SIGTERM");
  server.close();
  for (const home of homes) rmSync(home, { recursive: true, force: true });
}
