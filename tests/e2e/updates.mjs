// What the update tests need around the application: an "installed" copy of the older test build, a loopback
// https server with a certificate of its own that offers the newer build, and minisign signatures made
// with the key the test builds trust.
import { execFileSync } from "node:child_process";
import { chmodSync, copyFileSync, mkdirSync, mkdtempSync, readFileSync, readlinkSync, rmSync } from "node:fs";
import { createServer } from "node:https";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { launchOwn } from "./harness.mjs";

function required(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} must be set (ctest sets it)`);
  return value;
}

export const oldBuild = required("PICTRAIL_UPDATE_OLD"); // version 0.2.0
export const newBuild = required("PICTRAIL_UPDATE_NEW"); // version 0.2.1
const secretKey = required("PICTRAIL_UPDATE_KEY");
const minisign = required("PICTRAIL_MINISIGN");

/** A folder of the test's own, removed when the test process ends. */
export function scratch() {
  const dir = mkdtempSync(join(tmpdir(), "pictrail-update-"));
  process.on("exit", () => rmSync(dir, { recursive: true, force: true }));
  return dir;
}

/** Installs the older build as <dir>/bin/pictrail, as a user's own installation would have it. */
export function installOld(dir) {
  mkdirSync(join(dir, "bin"), { recursive: true });
  const path = join(dir, "bin", "pictrail");
  copyFileSync(oldBuild, path);
  chmodSync(path, 0o755);
  return path;
}

/** The text of a minisign signature of `file` by the test builds' key. */
export function sign(file, dir) {
  const out = join(dir, `signature-${Date.now()}-${Math.random().toString(36).slice(2)}.minisig`);
  execFileSync(minisign, ["-S", "-s", secretKey, "-m", file, "-x", out, "-t", "test update"], { stdio: "ignore" });
  return readFileSync(out, "utf8");
}

/**
 * Serves {manifest, download} over https on loopback. Returns {host, caFile, requests, release, close}: the
 * host and certificate to give the test build (PICTRAIL_TEST_UPDATE_HOST, PICTRAIL_TEST_UPDATE_CA) and the
 * paths asked for. With `held`, the download is answered only once `release()` has been called.
 */
export async function serveUpdate(dir, { version, download, signature, held = false }) {
  let release = () => {};
  const released = held ? new Promise((resolve) => (release = resolve)) : Promise.resolve();
  const key = join(dir, "tls.key");
  const cert = join(dir, "tls.pem");
  execFileSync("openssl", ["req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
    "-days", "2", "-subj", "/CN=localhost", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost",
    "-keyout", key, "-out", cert], { stdio: "ignore" });
  const body = readFileSync(download);
  const requests = [];
  const server = createServer({ key: readFileSync(key), cert: readFileSync(cert) }, (req, res) => {
    requests.push(req.url);
    if (req.url === "/uploader/latest.json") {
      const { port } = server.address();
      res.setHeader("content-type", "application/json");
      res.end(JSON.stringify({
        version,
        notes: "A test update.",
        pub_date: "2025-01-31T12:00:00Z",
        platforms: {
          [`linux-${process.arch === "x64" ? "x86_64" : process.arch === "arm64" ? "aarch64" : process.arch}`]: {
            url: `https://127.0.0.1:${port}/download/pictrail`,
            signature: Buffer.from(signature).toString("base64"),
          },
        },
      }));
    } else if (req.url === "/download/pictrail") {
      void released.then(() => {
        res.setHeader("content-type", "application/octet-stream");
        res.end(body);
      });
    } else {
      res.statusCode = 404;
      res.end();
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    host: `127.0.0.1:${server.address().port}`,
    caFile: cert,
    requests,
    release: () => release(),
    close: () => {
      release();
      return new Promise((resolve) => server.close(resolve));
    },
  };
}

/** Starts the installed test build as a process of the test's own, looking for updates on `server`. */
export function launchInstalled(installed, server) {
  return launchOwn({
    binary: installed,
    env: { PICTRAIL_TEST_UPDATE_HOST: server.host, PICTRAIL_TEST_UPDATE_CA: server.caFile },
  });
}

/** The file a process runs: "<path> (deleted)" once an update has replaced it, "<path>" after the restart. */
export function exeOf(pid) {
  return readlinkSync(`/proc/${pid}/exe`);
}
