// Reads the built page, finds the main script and style sheet it loads, and compresses each as the
// embedding does. Prints each file and one goal line for both together.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { brotliCompressSync, constants } from "node:zlib";

const dist = join(process.argv[2], "ui/dist");
const target = 150;
const html = readFileSync(join(dist, "index.html"), "utf8");
const script = /<script type="module"[^>]*\ssrc="([^"]+)"/.exec(html)?.[1];
const style = /<link rel="stylesheet"[^>]*\shref="([^"]+)"/.exec(html)?.[1];
if (!script || !style) throw new Error("the built page names no main script or style sheet");

let total = 0;
for (const path of [script, style]) {
  const plain = readFileSync(join(dist, path));
  const stored = brotliCompressSync(plain, {
    params: { [constants.BROTLI_PARAM_QUALITY]: 11, [constants.BROTLI_PARAM_MODE]: constants.BROTLI_MODE_GENERIC },
  });
  total += stored.length;
  console.log(`${path.padEnd(32)} ${(plain.length / 1024).toFixed(1).padStart(7)} KiB plain ${(stored.length / 1024).toFixed(1).padStart(6)} KiB stored`);
}
const kib = total / 1024;
console.log(`goal page-weight: ${kib.toFixed(1)} KiB (target < ${target} KiB) ${kib < target ? "ok" : "short"}`);
