// `cmake --install` into a fresh prefix gives a runnable application: the executable with the ONNX Runtime
// library it loads beside it, a desktop entry that desktop-file-validate accepts, and the icons it names.
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { accessSync, constants, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { test } from "node:test";

import { call, inPage, launch } from "./harness.mjs";

const pngSize = (path) => {
  const bytes = readFileSync(path);
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
};

test("an installed application runs and shows in the desktop's menu", async () => {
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

  const session = await launch({ binary });
  const { driver } = session;
  try {
    assert.deepEqual(await call(driver, "app:version"), { value: "0.2.0" });
    assert.equal(await driver.getTitle(), "Pictrail");
    // The logo is one of the page's files.
    const logo = await inPage(driver, () => new Promise((resolve, reject) => {
      const image = new Image();
      image.onload = () => resolve([image.naturalWidth, image.naturalHeight]);
      image.onerror = () => reject(new Error("no logo"));
      image.src = "/logo.png";
    }));
    assert.deepEqual(logo, { value: [561, 561] });
  } finally {
    await session.close();
  }
});
