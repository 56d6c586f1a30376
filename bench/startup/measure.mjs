// Measures exec -> first render for our application and for MiniBrowser on an equivalent page, alternating
// runs so that both see the same machine state. Our application reports its first render through
// PICTRAIL_TRACE_STARTUP (the page asks to show its window right after rendering); the equivalent page
// logs the moment its root element first has content, through MiniBrowser's console-to-stdout setting.
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, normalize } from "node:path";

const build = process.argv[2];
const app = join(build, "native/app/pictrail");
const dist = join(build, "ui/dist");
const runs = Number(process.env.BENCH_RUNS ?? 9);
const target = 1.1;

const miniBrowser = [
  "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser",
  "/usr/lib/aarch64-linux-gnu/webkit2gtk-4.1/MiniBrowser",
  "/usr/libexec/webkit2gtk-4.1/MiniBrowser",
].find(existsSync);
if (!existsSync(app) || !existsSync(join(dist, "index.html"))) throw new Error(`no built application in ${build}`);
if (!miniBrowser) throw new Error("MiniBrowser not found (package libwebkit2gtk-4.1-0)");

// The same page, plus a marker that runs before the page's own scripts.
const marker = `<script>new MutationObserver(function (_, observer) {
  var root = document.getElementById("root");
  if (root && root.childElementCount) { observer.disconnect(); console.log("first render at " + Date.now() + " ms"); }
}).observe(document, { childList: true, subtree: true });</script>`;
const page = readFileSync(join(dist, "index.html"), "utf8").replace("<head>", "<head>\n    " + marker);
const types = { ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css", ".png": "image/png",
  ".jpg": "image/jpeg", ".woff2": "font/woff2", ".svg": "image/svg+xml" };
const server = createServer((request, response) => {
  const path = normalize(decodeURIComponent(new URL(request.url, "http://x").pathname));
  if (path === "/" || path === "/index.html") {
    response.writeHead(200, { "Content-Type": types[".html"] });
    return response.end(page);
  }
  try {
    const body = readFileSync(join(dist, path));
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

const contenders = {
  pictrail: { command: app, args: [], env: { ...env, PICTRAIL_TRACE_STARTUP: "1" } },
  MiniBrowser: { command: miniBrowser, args: ["--enable-write-console-messages-to-stdout=true", url], env },
};

// One launch: ms from just before exec to the reported first render. The process group is ended after.
function once(name) {
  const { command, args, env } = contenders[name];
  return new Promise((resolve, reject) => {
    const started = Date.now();
    const child = spawn(command, args, { env, detached: true, stdio: ["ignore", "pipe", "pipe"] });
    let settled = false;
    const finish = (error, value) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      try {
        process.kill(-child.pid, "SIGKILL");
      } catch {
        // already gone
      }
      child.once("exit", () => (error ? reject(error) : resolve(value)));
      if (child.exitCode !== null || child.signalCode !== null) error ? reject(error) : resolve(value);
    };
    const timer = setTimeout(() => finish(new Error(`${name}: no first render within 30 s`)), 30000);
    let text = "";
    const scan = (chunk) => {
      text += chunk;
      const found = /first render at (\d+) ms/.exec(text);
      if (found) finish(null, Number(found[1]) - started);
    };
    child.stdout.on("data", scan);
    child.stderr.on("data", scan);
    child.once("error", (error) => finish(error));
  });
}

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
  console.log(`goal startup: ${ratio.toFixed(2)} (target <= ${target.toFixed(2)}) ${ratio <= target ? "ok" : "short"}`);
} finally {
  bus?.kill("SIGTERM");
  server.close();
  rmSync(home, { recursive: true, force: true });
}
