// The whole front-end's weight as the executable embeds it: every script and style sheet of the built page
// (the page itself with its inline pre-paint script, the main script and style sheet, and the chunks it
// loads on demand), each compressed as the embedding does. Fonts, the logo, notices and photos are apart.
// Prints each file and one goal line for all of them together.
import { readdirSync, readFileSync } from "node:fs";
import { extname, join } from "node:path";
import { brotliCompressSync, constants } from "node:zlib";

const dist = join(process.argv[2], "ui/dist");
const target = 150;
const html = readFileSync(join(dist, "index.html"), "utf8");
if (!/<script type="module"[^>]*\ssrc="/.test(html) || !/<link rel="stylesheet"/.test(html)) {
  throw new Error("the built page names no main script or style sheet");
}
const files = [
  "index.html",
  ...readdirSync(join(dist, "assets"))
    .filter((name) => [".js", ".css"].includes(extname(name)))
    .sort()
    .map((name) => `assets/${name}`),
];

let total = 0;
for (const path of files) {
  const plain = readFileSync(join(dist, path));
  const stored = brotliCompressSync(plain, {
    params: { [constants.BROTLI_PARAM_QUALITY]: 11, [constants.BROTLI_PARAM_MODE]: constants.BROTLI_MODE_GENERIC },
  });
  total += stored.length;
  console.log(`${path.padEnd(32)} ${(plain.length / 1024).toFixed(1).padStart(7)} KiB plain ${(stored.length / 1024).toFixed(1).padStart(6)} KiB stored`);
}
const kib = total / 1024;
console.log(`goal page-weight: ${kib.toFixed(1)} KiB (target < ${target} KiB) ${kib < target ? "ok" : "short"}`);
