// Page modules that are not part of the page's build (test harnesses of its components), bundled on demand
// with the page's own Vite and run inside the application's page, where its style sheet and its bridge are.
import { createRequire } from "node:module";
import { fileURLToPath } from "node:url";

const uiDir = fileURLToPath(new URL("../../ui/", import.meta.url));
const require = createRequire(new URL("../../ui/package.json", import.meta.url));

const built = new Map();

/** Bundles a module of ui/src (path relative to ui/) with everything it imports: {js, css}. */
export async function bundle(entry) {
  if (built.has(entry)) return built.get(entry);
  const { build } = await import(require.resolve("vite"));
  const result = await build({
    root: uiDir,
    configFile: false,
    logLevel: "warn",
    esbuild: { jsx: "automatic" },
    define: { "process.env.NODE_ENV": JSON.stringify("production") },
    build: {
      write: false,
      minify: false,
      target: "es2022",
      lib: { entry: uiDir + entry, formats: ["iife"], name: "pictrailHarness", fileName: "harness" },
    },
  });
  const output = (Array.isArray(result) ? result[0] : result).output;
  const js = output.filter((item) => item.type === "chunk").map((chunk) => chunk.code).join("\n");
  const css = output.filter((item) => item.type === "asset" && item.fileName.endsWith(".css")).map((asset) => String(asset.source)).join("\n");
  const bundled = { js, css };
  built.set(entry, bundled);
  return bundled;
}

/** Runs a bundle in the page: its styles as a constructed style sheet, its script as given. */
export async function inject(driver, { js, css }) {
  await driver.executeScript(
    `const sheet = new CSSStyleSheet();
     sheet.replaceSync(arguments[0]);
     document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];`,
    css,
  );
  await driver.executeScript(js);
}
