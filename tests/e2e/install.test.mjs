// `cmake --install` into a fresh prefix gives a runnable application: the executable with the ONNX Runtime
// library it loads beside it, a desktop entry that desktop-file-validate accepts, and the icons it names.
// What it installs is the application as it ships, even from the tests' build: started with every test
// hook and WebKit's inspector variables set, it sends the device key only to its own service, opens no
// inspector port, and shows its window as usual.
import assert from "node:assert/strict";
import { execFileSync, spawn, spawnSync } from "node:child_process";
import { accessSync, constants, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer as createHttpServer } from "node:http";
import { connect, createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { test } from "node:test";

import { call, freePort, freshDataHome, launch, launchOwn, until } from "./harness.mjs";
import { sessionBus } from "./service.mjs";

const pngSize = (path) => {
  const bytes = readFileSync(path);
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
};

function listen(server) {
  return new Promise((done) => server.listen(0, "127.0.0.1", () => done(server.address().port)));
}

/** A gallery service of the test's own on loopback that answers nothing and notes every request. */
async function recordingOrigin() {
  const requests = [];
  const server = createHttpServer((request, response) => {
    requests.push(`${request.method} ${request.url} ${request.headers.authorization ?? ""}`);
    response.writeHead(404).end();
  });
  const port = await listen(server);
  server.unref();
  return { origin: `http://127.0.0.1:${port}`, requests };
}

/** An https proxy that notes where each tunnel was asked to go and opens none. */
async function recordingProxy() {
  const tunnels = [];
  const server = createServer((socket) => {
    let head = "";
    socket.on("data", (chunk) => {
      head += chunk;
      const line = /^CONNECT (\S+) /.exec(head);
      if (line) tunnels.push(line[1]);
      if (head.includes("\r\n\r\n")) socket.end("HTTP/1.1 403 Forbidden\r\n\r\n");
    });
    socket.on("error", () => {});
  });
  const port = await listen(server);
  server.unref();
  return { address: `http://127.0.0.1:${port}`, tunnels };
}

function listening(port) {
  return new Promise((done) => {
    const socket = connect(port, "127.0.0.1");
    socket.once("connect", () => {
      socket.destroy();
      done(true);
    });
    socket.once("error", () => done(false));
  });
}

/** Resolves with "X Y W H" once the process shows a window titled `title` with something drawn in it. */
function windowShown(env, pid, title) {
  const probe = spawn(process.env.PICTRAIL_WINDOW_PROBE, [String(pid), title], { env, stdio: ["ignore", "pipe", "pipe"] });
  let out = "";
  let err = "";
  probe.stdout.on("data", (chunk) => (out += chunk));
  probe.stderr.on("data", (chunk) => (err += chunk));
  return new Promise((done, fail) => {
    probe.once("exit", (code) => (code === 0 ? done(out.trim()) : fail(new Error(err.trim() || `probe ended with ${code}`))));
  });
}

test("an installed application runs, shows in the desktop's menu and ignores the tests' hooks", async () => {
  const prefix = mkdtempSync(join(tmpdir(), "pictrail-install-"));
  process.on("exit", () => rmSync(prefix, { recursive: true, force: true }));
  execFileSync(process.env.PICTRAIL_CMAKE, ["--install", process.env.PICTRAIL_BUILD_DIR, "--prefix", prefix],
    { stdio: "ignore" });

  const binary = join(prefix, "bin", "pictrail");
  accessSync(binary, constants.X_OK);
  // The runtime library comes from the prefix, not from the build.
  const ldd = execFileSync("ldd", [binary], { encoding: "utf8" });
  assert.doesNotMatch(ldd, /not found/);
  const runtime = /libonnxruntime\.so\.1 => (\S+)/.exec(ldd)?.[1];
  assert.ok(runtime && resolve(runtime).startsWith(`${prefix}/lib`), `ONNX Runtime from ${runtime}`);

  const desktopFile = join(prefix, "share", "applications", "app.pictrail.uploader.desktop");
  const validation = spawnSync("desktop-file-validate", [desktopFile], { encoding: "utf8" });
  assert.equal(validation.status, 0, validation.stdout + validation.stderr);
  assert.equal(validation.stdout + validation.stderr, "", "no hints or warnings either");
  const entry = readFileSync(desktopFile, "utf8");
  assert.match(entry, new RegExp(`^Exec=${binary}$`, "m"));
  assert.match(entry, /^Icon=app\.pictrail\.uploader$/m);
  assert.match(entry, /^Name=Pictrail$/m);

  const hicolor = join(prefix, "share", "icons", "hicolor");
  for (const size of [16, 24, 32, 48, 64, 128, 256, 512]) {
    assert.deepEqual(pngSize(join(hicolor, `${size}x${size}`, "apps", "app.pictrail.uploader.png")), [size, size]);
  }
  assert.match(readFileSync(join(hicolor, "scalable", "apps", "app.pictrail.uploader.svg"), "utf8"), /<svg/);

  // A signed-in user's device key in the secret service, kept there by the tests' build. At start the page
  // reads it and asks its service about the device with it.
  const bus = await sessionBus({ keyring: true });
  const dataHome = freshDataHome();
  const key = "install-test-device-key";
  const keeper = await launch({ env: { DBUS_SESSION_BUS_ADDRESS: bus }, dataHome });
  try {
    assert.deepEqual(await call(keeper.driver, "keep_device_key", { key }), { value: { protected: true } });
  } finally {
    await keeper.close();
  }

  // Every hook of the tests' build, each of which would show here: the page pointed at the test's own
  // service, the window held hidden behind a gate that never opens, the context made to fail (exit 101),
  // the dialog answered, WebDriver allowed (launchOwn sets PICTRAIL_AUTOMATION). WebKit serves its
  // inspector on the port of WEBKIT_INSPECTOR_HTTP_SERVER when that is set, else on WEBKIT_INSPECTOR_SERVER's
  // (launchOwn names one): a launch for each. The built-in service is reached through a proxy of the
  // test's, which shows when the page has made its call.
  const service = await recordingOrigin();
  const noProxy = { http_proxy: "", HTTP_PROXY: "", all_proxy: "", ALL_PROXY: "", no_proxy: "", NO_PROXY: "" };
  const builtIn = new URL(process.env.PICTRAIL_SERVICE_ORIGIN);
  const ownService = `${builtIn.hostname}:${builtIn.port || 443}`;
  for (const inspector of ["WEBKIT_INSPECTOR_HTTP_SERVER", "WEBKIT_INSPECTOR_SERVER"]) {
    const proxy = await recordingProxy();
    const httpPort = await freePort();
    const installed = await launchOwn({
      binary,
      dataHome,
      env: {
        DBUS_SESSION_BUS_ADDRESS: bus,
        ...noProxy,
        https_proxy: proxy.address,
        PICTRAIL_TEST_SITE_ORIGIN: service.origin,
        PICTRAIL_TEST_HOLD_WINDOW: "1",
        PICTRAIL_TEST_REVEAL_GATE: join(dataHome, "never"),
        PICTRAIL_TEST_FAIL_CONTEXT: "1",
        PICTRAIL_TEST_DIALOG_OPEN: "/",
        ...(inspector === "WEBKIT_INSPECTOR_HTTP_SERVER" ? { WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${httpPort}` } : {}),
      },
    });
    try {
      await windowShown(installed.env, installed.process.pid, "Pictrail");
      await until(() => proxy.tunnels.length > 0, 30000, "the page's call to its service");
      assert.ok(proxy.tunnels.every((target) => target === ownService), `tunnels to ${proxy.tunnels}`);
      assert.deepEqual(service.requests, [], "nothing reaches the test's service");
      const port = inspector === "WEBKIT_INSPECTOR_HTTP_SERVER" ? httpPort : Number(installed.env.WEBKIT_INSPECTOR_SERVER.split(":")[1]);
      assert.equal(await listening(port), false, `no inspector on ${inspector}'s port`);
      assert.equal(installed.process.exitCode, null, "still running");
    } finally {
      await installed.close();
    }
  }
});
