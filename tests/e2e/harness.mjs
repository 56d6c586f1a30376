// Drives the real application through WebKitWebDriver, each launch with a data folder of its own, under a
// private X server when there is no display. The application is found in PICTRAIL_APP.
import { spawn, spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { connect, createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { inflateSync } from "node:zlib";

// selenium-webdriver is a dependency of the page's package (ui/).
const require = createRequire(new URL("../../ui/package.json", import.meta.url));
const { Builder, Key } = require("selenium-webdriver");

export { Key };

export const app = process.env.PICTRAIL_APP;
if (!app) throw new Error("PICTRAIL_APP must name the application to test");

const owned = []; // processes we started, ended by pid when the test process ends

function endOwned() {
  for (const child of owned.splice(0)) {
    if (child.exitCode === null && child.signalCode === null) child.kill("SIGTERM");
  }
}
process.on("exit", endOwned);

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Whether a listener of ours can have this loopback port now.
function canListen(port) {
  return new Promise((resolve) => {
    const server = createServer();
    server.once("error", () => resolve(false));
    server.listen(port, "127.0.0.1", () => server.close(() => resolve(true)));
  });
}

/**
 * A free port for a listener that another process opens (WebKitWebDriver, the application's inspector),
 * below the range the system hands out to every outgoing connection and every listener that asks for any
 * port. A port found free in that range may be taken by such a connection before its listener opens, and
 * tests beside these make connections by the thousand; the listener would then fail, and WebDriver wait
 * on a port that never answers.
 */
export async function freePort() {
  const low = Number(readFileSync("/proc/sys/net/ipv4/ip_local_port_range", "utf8").trim().split(/\s+/)[0]);
  const top = low > 12000 ? low : 32768;
  for (let attempt = 0; attempt < 200; attempt++) {
    const port = 10000 + Math.floor(Math.random() * (top - 10000));
    if (await canListen(port)) return port;
  }
  throw new Error("no free port below the ephemeral range");
}

// Each test process runs its launches on an X server of its own. On a display shared with the tests beside
// it, their windows would come and go under the real pointer, and the crossing events X then sends move the
// pointer in this test's page to wherever that pointer is. PICTRAIL_E2E_DISPLAY names a display to use
// instead (to watch a test run).
let display = process.env.PICTRAIL_E2E_DISPLAY;
let windowManager = false;

/** Runs this test process's launches on a private X server even when PICTRAIL_E2E_DISPLAY is set. */
export function useOwnDisplay() {
  display = undefined;
}

/**
 * As useOwnDisplay, with a window manager on that display: minimising and maximising need one (without it
 * X keeps every window as it is). Openbox follows the desktop conventions for both.
 */
export function useWindowManager() {
  useOwnDisplay();
  windowManager = true;
}

// A private X server on a display number it picks itself (-displayfd), so parallel tests never race for one.
// Without -noreset the server resets whenever its last client leaves, as between two launches of a test, and a
// launch that connects during the reset is refused ("cannot open the display").
async function ensureDisplay() {
  if (display) return display;
  const xvfb = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1600x1000x24", "-nolisten", "tcp", "-noreset"], {
    stdio: ["ignore", "ignore", "ignore", "pipe"],
  });
  owned.push(xvfb);
  display = await new Promise((resolve, reject) => {
    let text = "";
    xvfb.stdio[3].on("data", (chunk) => {
      text += chunk;
      if (text.includes("\n")) {
        // Kept running for the whole test process, without keeping it alive: ended on exit.
        xvfb.stdio[3].destroy();
        xvfb.unref();
        resolve(":" + text.trim());
      }
    });
    xvfb.once("exit", (code) => reject(new Error(`Xvfb ended with ${code}`)));
  });
  if (windowManager) {
    const wm = spawn("openbox", ["--sm-disable"], { env: { ...process.env, DISPLAY: display }, stdio: "ignore" });
    owned.push(wm);
    wm.unref();
  }
  return display;
}

let sessionBus = process.env.DBUS_SESSION_BUS_ADDRESS;

// A private session bus when there is none, so that nothing autolaunches one per process (those, and the
// accessibility bus they start, would outlive the test).
async function ensureSessionBus() {
  if (sessionBus) return sessionBus;
  const daemon = spawn("dbus-daemon", ["--session", "--nofork", "--print-address=1"], {
    stdio: ["ignore", "pipe", "ignore"],
  });
  owned.push(daemon);
  sessionBus = await new Promise((resolve, reject) => {
    let text = "";
    daemon.stdout.on("data", (chunk) => {
      text += chunk;
      if (text.includes("\n")) {
        daemon.stdout.destroy();
        daemon.unref();
        resolve(text.trim());
      }
    });
    daemon.once("exit", (code) => reject(new Error(`dbus-daemon ended with ${code}`)));
  });
  return sessionBus;
}

// How long a process of ours may take to start listening on a busy machine before the test gives up.
const k_start_limit_ms = 60000;

async function waitForDriver(port, driverProcess) {
  for (const end = Date.now() + k_start_limit_ms; Date.now() < end; await sleep(25)) {
    if (driverProcess.exitCode !== null) throw new Error("WebKitWebDriver ended early");
    try {
      const response = await fetch(`http://127.0.0.1:${port}/status`, { signal: AbortSignal.timeout(5000) });
      if (response.ok) return;
    } catch {
      // not listening yet
    }
  }
  throw new Error("WebKitWebDriver did not start");
}

/** A fresh folder for XDG_DATA_HOME and XDG_CACHE_HOME, removed when the test process ends. */
export function freshDataHome() {
  const dir = mkdtempSync(join(tmpdir(), "pictrail-e2e-"));
  process.on("exit", () => {
    // The web process may still be writing its caches while it goes down: retry, and leave a temporary
    // folder behind rather than fail a test that passed.
    try {
      rmSync(dir, { recursive: true, force: true, maxRetries: 5, retryDelay: 50 });
    } catch {
      // left for the system's temporary-file cleaning
    }
  });
  return dir;
}

/** The environment of one launch: a display, a session bus, automation on, and data folders of its own. */
async function launchEnv(dataHome, env) {
  return {
    ...process.env,
    DISPLAY: await ensureDisplay(),
    DBUS_SESSION_BUS_ADDRESS: await ensureSessionBus(),
    NO_AT_BRIDGE: "1",
    MESA_SHADER_CACHE_DISABLE: "true",
    PICTRAIL_AUTOMATION: "1",
    XDG_DATA_HOME: join(dataHome, "data"),
    XDG_CACHE_HOME: join(dataHome, "cache"),
    XDG_CONFIG_HOME: join(dataHome, "config"),
    // Desktop settings in a file of this launch's own (a test may change them with gsettings and this env).
    GSETTINGS_BACKEND: "keyfile",
    ...env,
  };
}

/**
 * Starts the application (PICTRAIL_APP, or `binary`) under WebDriver. env adds variables (test hooks);
 * dataHome is reused across launches to test what survives a restart. Returns {driver, launchedAt, env,
 * process, close}; close ends the session, and with it the application.
 */
export async function launch({ env = {}, dataHome = freshDataHome(), binary = app } = {}) {
  const own = await launchOwn({ binary, env, dataHome });
  const launchedAt = Date.now();
  let driver;
  try {
    driver = await own.attach();
  } catch (error) {
    await own.close();
    throw error;
  }
  return {
    driver,
    launchedAt,
    env: own.env,
    process: own.process,
    async close() {
      // Closing its window ends the application, as a person would; the session ends with it.
      await driver.close().catch(() => {});
      await driver.quit().catch(() => {});
      await own.close({ grace: 10000 });
    },
  };
}

async function waitForPort(port, what, listener) {
  for (const end = Date.now() + k_start_limit_ms; Date.now() < end; await sleep(25)) {
    if (listener.exitCode !== null || listener.signalCode !== null) {
      throw new Error(`${what} ended before it listened (${listener.exitCode ?? listener.signalCode})`);
    }
    const open = await new Promise((resolve) => {
      const socket = connect(port, "127.0.0.1");
      socket.once("connect", () => {
        socket.destroy();
        resolve(true);
      });
      socket.once("error", () => resolve(false));
    });
    if (open) return;
  }
  throw new Error(`${what} did not start listening`);
}

/**
 * Starts `binary` as a process of the test's own, with the web inspector on a port of its own: launch()
 * uses it, and tests that outlive one process image (a restart replaces it) use it directly. attach()
 * gives a WebDriver session on the process as it runs now, through WebKitWebDriver's --target; call it
 * again after a restart. close({grace}) ends the drivers and the application, after waiting up to `grace` ms
 * for the application to end by itself (as it does when its window was closed).
 * Returns {process, env, attach, close}.
 */
export async function launchOwn({ binary = app, env = {}, dataHome = freshDataHome() } = {}) {
  const inspectorPort = await freePort();
  const childEnv = await launchEnv(dataHome, { WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspectorPort}`, ...env });
  // PICTRAIL_E2E_VERBOSE=1 shows what the drivers and the application print.
  const stdio = process.env.PICTRAIL_E2E_VERBOSE === "1" ? ["ignore", "inherit", "inherit"] : "ignore";
  // What it says last on its error stream goes into the error of a launch that fails.
  const child = spawn(binary, [], { env: childEnv, stdio: stdio === "ignore" ? ["ignore", "ignore", "pipe"] : stdio });
  owned.push(child);
  let said = "";
  child.stderr?.on("data", (chunk) => {
    said = (said + chunk).slice(-4000);
  });
  const ended = new Promise((resolve) => child.once("exit", resolve));
  const drivers = [];
  return {
    process: child,
    env: childEnv,
    async attach() {
      await waitForPort(inspectorPort, "the application", child).catch((error) => {
        throw new Error(said ? `${error.message}; it said:\n${said}` : error.message);
      });
      const port = await freePort();
      const driverProcess = spawn("WebKitWebDriver", [`--port=${port}`, `--target=127.0.0.1:${inspectorPort}`], {
        env: childEnv,
        stdio,
      });
      owned.push(driverProcess);
      drivers.push(driverProcess);
      await waitForDriver(port, driverProcess);
      const session = new Builder().usingServer(`http://127.0.0.1:${port}`).withCapabilities({ browserName: "pictrail" }).build();
      let timer;
      const expired = new Promise((_, reject) => {
        timer = setTimeout(() => reject(new Error("WebKitWebDriver opened no session on the application")), k_start_limit_ms);
      });
      try {
        return await Promise.race([session, expired]);
      } finally {
        clearTimeout(timer);
      }
    },
    async close({ grace = 0 } = {}) {
      for (const driverProcess of drivers) driverProcess.kill("SIGTERM");
      const running = () => child.exitCode === null && child.signalCode === null;
      // The timers hold nothing up: a test process that ends meanwhile ends the application itself.
      const endedWithin = async (ms) => {
        let timer;
        await Promise.race([ended, new Promise((resolve) => (timer = setTimeout(resolve, ms).unref()))]);
        clearTimeout(timer);
      };
      if (running()) await endedWithin(grace);
      if (running()) child.kill("SIGTERM");
      if (running()) await endedWithin(10000);
      if (running()) child.kill("SIGKILL");
    },
  };
}

/**
 * Moves the real pointer (tests/e2e/pointer.cpp) on the application's display: "drop" or "leave" X Y
 * PATH... drags files; "press-drag" X0 Y0 X1 Y1 presses, moves and releases.
 */
export async function pointer(...args) {
  const tool = process.env.PICTRAIL_POINTER;
  if (!tool) throw new Error("PICTRAIL_POINTER must name the pointer tool");
  const result = spawnSync(tool, args.map(String), {
    env: { ...process.env, DISPLAY: await ensureDisplay(), NO_AT_BRIDGE: "1" },
    encoding: "utf8",
    timeout: 30000,
  });
  if (result.status !== 0) throw new Error(`pictrail-pointer ${args[0]} failed: ${result.stderr}`);
}

/** Where tests leave what a person should look at (screenshots): PICTRAIL_ARTIFACTS, else a temporary folder. */
export function artifactsDir() {
  const dir = process.env.PICTRAIL_ARTIFACTS ?? join(tmpdir(), "pictrail-artifacts");
  mkdirSync(dir, { recursive: true });
  return dir;
}

/**
 * Saves a screenshot of the window as NAME.png in the artefacts folder; returns its path. WebKit takes the
 * picture at the page's next update, which a still page drawn without compositing (as on machines with no
 * GPU) never has: an invisible pixel changes every frame meanwhile.
 */
export async function screenshot(driver, name) {
  const path = join(artifactsDir(), `${name}.png`);
  await driver.executeScript(`
    const pixel = document.createElement("div");
    pixel.id = "e2e-screenshot-tick";
    pixel.style.cssText = "position: fixed; left: 0; top: 0; width: 1px; height: 1px; pointer-events: none";
    document.body.append(pixel);
    let odd = false;
    const tick = () => {
      if (!pixel.isConnected) return;
      odd = !odd;
      pixel.style.backgroundColor = odd ? "rgba(0, 0, 0, 0)" : "rgba(255, 255, 255, 0)";
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);`);
  try {
    writeFileSync(path, Buffer.from(await driver.takeScreenshot(), "base64"));
  } finally {
    await driver.executeScript(`document.getElementById("e2e-screenshot-tick")?.remove();`);
  }
  return path;
}

/**
 * The pixels of a PNG file (8-bit RGB or RGBA, not interlaced, as WebKit writes its screenshots):
 * {width, height, at(x, y) -> [r, g, b, a]}.
 */
export function readPng(bytes) {
  const chunks = [];
  let width = 0, height = 0, type = 0;
  for (let at = 8; at < bytes.length; ) {
    const length = bytes.readUInt32BE(at);
    const name = bytes.toString("latin1", at + 4, at + 8);
    const data = bytes.subarray(at + 8, at + 8 + length);
    if (name === "IHDR") {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      if (data[8] !== 8 || (data[9] !== 2 && data[9] !== 6) || data[12] !== 0) throw new Error("an unexpected PNG");
      type = data[9];
    } else if (name === "IDAT") {
      chunks.push(data);
    }
    at += 12 + length;
  }
  const channels = type === 6 ? 4 : 3;
  const stride = width * channels;
  const raw = inflateSync(Buffer.concat(chunks));
  const pixels = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; i++) {
      const a = i >= channels ? pixels[y * stride + i - channels] : 0;
      const b = y > 0 ? pixels[(y - 1) * stride + i] : 0;
      const c = i >= channels && y > 0 ? pixels[(y - 1) * stride + i - channels] : 0;
      const p = a + b - c;
      const paeth = Math.abs(p - a) <= Math.abs(p - b) && Math.abs(p - a) <= Math.abs(p - c) ? a : Math.abs(p - b) <= Math.abs(p - c) ? b : c;
      const predicted = [0, a, b, (a + b) >> 1, paeth][filter];
      pixels[y * stride + i] = (line[i] + predicted) & 0xff;
    }
  }
  return {
    width,
    height,
    at(x, y) {
      const i = y * stride + x * channels;
      return [pixels[i], pixels[i + 1], pixels[i + 2], channels === 4 ? pixels[i + 3] : 255];
    },
  };
}

/** Runs an async function in the page and returns its result (or {rejected: text} when it rejects). */
export function inPage(driver, body, ...args) {
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     Promise.resolve().then(() => (${body})(...Array.from(arguments).slice(0, -1)))
       .then((value) => done({ value }), (error) => done({ rejected: error && error.message !== undefined ? error.message : String(error) }));`,
    ...args,
  );
}

/** Clicks the first element under `selector` whose text holds `text`; fails when there is none. */
export async function clickText(driver, selector, text) {
  const clicked = await inPage(driver, (selector, text) => {
    const element = [...document.querySelectorAll(selector)].find((e) => e.textContent.includes(text));
    element?.click();
    return !!element;
  }, selector, text);
  if (clicked.value !== true) throw new Error(`nothing to click: ${selector} "${text}"`);
}

/** Calls the bridge as the page's modules do. */
export async function call(driver, cmd, args = {}) {
  return inPage(driver, (cmd, args) => window.__PICTRAIL__.invoke(cmd, args), cmd, args);
}

// However short a wait a test asks for, it may take this long on a busy machine: the bound is there only to
// end a wait for what never comes.
const k_least_patience_ms = 30000;

/**
 * Polls until fn() gives a truthy value; fails after `timeout` ms (at least k_least_patience_ms), also when
 * fn itself never settles.
 */
export async function until(fn, timeout = 10000, what = "condition") {
  const end = Date.now() + Math.max(timeout, k_least_patience_ms);
  for (;;) {
    let timer;
    const expired = new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error(`timed out waiting for ${what}`)), Math.max(0, end - Date.now()));
    });
    try {
      const value = await Promise.race([fn(), expired]);
      if (value) return value;
    } finally {
      clearTimeout(timer);
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

/** Waits until the page has shown its window (the boot's last step). */
export function shown(driver) {
  return until(async () => (await inPage(driver, () => window.__pictrailBoot ?? null)).value === "shown", 15000, "the page's show");
}

/**
 * Marks the welcome tour as finished, as a returning user's storage holds, and reloads the page: for tests
 * of the modes, which a first run covers with the tour. Resolves once the modes are drawn.
 */
export async function pastTheTour(driver) {
  await inPage(driver, () => localStorage.setItem("pictrail.onboarded", "1"));
  await driver.navigate().refresh();
  await until(async () => (await inPage(driver, () => document.querySelector(".mode-host") !== null)).value, 10000, "the modes");
}

/**
 * A returning user signed in: keeps `key` as the device key (the page reads it when it loads), then goes past
 * the tour. Resolves once the page has shown itself again.
 */
export async function signedInPastTheTour(driver, key) {
  const kept = await call(driver, "keep_device_key", { key });
  if (!kept.value) throw new Error(`the device key was not kept: ${JSON.stringify(kept)}`);
  await pastTheTour(driver);
  await shown(driver);
}

/** Resolves when every finite animation of the page has ended (entrances), so that a screenshot is settled. */
export function settled(driver) {
  return inPage(driver, () =>
    Promise.all(
      document
        .getAnimations()
        .filter((animation) => animation.effect?.getComputedTiming().iterations !== Infinity)
        // One in a part skipped by content-visibility (a thumbnail off screen) waits until that part shows.
        .filter((animation) => animation.effect?.target?.checkVisibility?.({ contentVisibilityAuto: true }) ?? true)
        .map((animation) => animation.finished.catch(() => {})),
    ).then(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)))),
  );
}
