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
  const path = normalize(decodeURIComponent(new URL(request.url, "http://x").pathname));
  try {
    const body = readFileSync(join(dist, path === "/" ? "index.html" : path));
    response.writeHead(200, { "Content-Type": types[extname(path)] ?? "application/octet-stream" });
    response.end(body);
  } catch {
    response.writeHead(404);
    response.end();
  }
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const url = `http://127.0.0.1:${server.address().port}/index.html`;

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

const home = mkdtempSync(join(tmpdir(), "pictrail-bench-"));
const env = { ...process.env, XDG_DATA_HOME: join(home, "data"), XDG_CACHE_HOME: join(home, "cache"),
  XDG_CONFIG_HOME: join(home, "config") };

// One run of the observer with these arguments: the number its answer carries. The observer ends its process
// group (itself and the program it watched) when it has its answer or gives up.
function observe(args, answer) {
  return new Promise((resolve, reject) => {
    const child = spawn(observer, args, { env, detached: true, stdio: ["ignore", "pipe", "pipe"] });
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
const toolbar = await observe(["--toolbar-height", "--", miniBrowser, "about:blank"], /toolbar height (\d+)/);
const contenders = {
  pictrail: ["--", app],
  MiniBrowser: ["--below", String(toolbar), "--", miniBrowser, url],
};
const once = (name) => observe(contenders[name], /first frame at (\d+) ms/);

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

try {
  await once("pictrail"); // warm-up: caches, fonts, shader and data folders
  await once("MiniBrowser");
  const times = { pictrail: [], MiniBrowser: [] };
  for (let i = 0; i < runs; i++) {
    for (const name of i % 2 ? ["MiniBrowser", "pictrail"] : ["pictrail", "MiniBrowser"]) {
      times[name].push(await once(name));
    }
  }
  const ours = median(times.pictrail);
  const peer = median(times.MiniBrowser);
  for (const [name, values] of Object.entries(times)) {
    console.log(`${name.padEnd(12)} median ${median(values).toFixed(0)} ms  (runs: ${values.join(", ")})`);
  }
  const ratio = ours / peer;
  console.log(
    `goal startup: ${ratio.toFixed(2)} of MiniBrowser's time to its first frame with the page ` +
      `(ours ${ours.toFixed(0)} ms / MiniBrowser ${peer.toFixed(0)} ms) (target <= ${target.toFixed(2)}) ` +
      (ratio <= target ? "ok" : "short"),
  );
} finally {
  bus?.kill("SIGTERM");
  server.close();
  rmSync(home, { recursive: true, force: true });
}
