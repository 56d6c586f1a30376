import { createReadStream, existsSync, readFileSync } from "node:fs";
import { basename, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { createLogger, type Connect } from "vite";
import { defineConfig, type Plugin } from "vitest/config";

// The page's typeface: Manrope's variable Latin WOFF2 from its npm package, served from our own files as
// "/manrope.woff2" (the sign-in result page of the native side embeds the same file).
const manropeFile = fileURLToPath(
  new URL("node_modules/@fontsource-variable/manrope/files/manrope-latin-wght-normal.woff2", import.meta.url),
);

function manrope(): Plugin {
  return {
    name: "pictrail-manrope",
    // The style sheet names it by its served path; it is emitted below, not bundled.
    configureServer(server) {
      server.middlewares.use("/manrope.woff2", (_request, response) => {
        response.setHeader("Content-Type", "font/woff2");
        response.end(readFileSync(manropeFile));
      });
    },
    generateBundle() {
      this.emitFile({ type: "asset", fileName: "manrope.woff2", source: readFileSync(manropeFile) });
    },
  };
}

// The notices of what the page ships from others (typeface, icons, libraries), collected from their
// packages into "/notices.txt", which Settings shows. The sample photos' own notice is embedded beside them.
const noticed: ReadonlyArray<[string, string]> = [
  ["Manrope, the typeface (SIL Open Font License 1.1)", "@fontsource-variable/manrope"],
  ["Lucide, the icons (ISC License)", "lucide-react"],
  ["React (MIT License)", "react"],
  ["React DOM (MIT License)", "react-dom"],
  ["Scheduler, part of React (MIT License)", "scheduler"],
];

function noticesText(): string {
  const parts = noticed.map(([title, pkg]) => {
    const licence = readFileSync(fileURLToPath(new URL(`node_modules/${pkg}/LICENSE`, import.meta.url)), "utf8");
    return `${title}\n${"=".repeat(title.length)}\n\n${licence.trim()}\n`;
  });
  return ["Pictrail for desktop ships the work of others, under these licences.\n", ...parts].join("\n");
}

function notices(): Plugin {
  return {
    name: "pictrail-notices",
    configureServer(server) {
      server.middlewares.use("/notices.txt", (_request, response) => {
        response.setHeader("Content-Type", "text/plain; charset=utf-8");
        response.end(noticesText());
      });
    },
    generateBundle() {
      this.emitFile({ type: "asset", fileName: "notices.txt", source: noticesText() });
    },
  };
}

// Vite notes that the style sheet's "/manrope.woff2" is not a file of the sources: it is emitted above.
const logger = createLogger(process.env.VITE_LOG_LEVEL === "info" ? "info" : "warn");
for (const level of ["warn", "warnOnce"] as const) {
  const write = logger[level].bind(logger);
  logger[level] = (message, options) => {
    if (!message.includes("/manrope.woff2 referenced")) write(message, options);
  };
}

// The browser preview's sample photos stay in the shared assets, where the application's build embeds them
// from; the development and preview servers serve them from there too, under /samples/.
const samplesDir = resolve(
  fileURLToPath(new URL(".", import.meta.url)),
  process.env.PICTRAIL_SHARED_DIR ?? "../../shared",
  "assets/samples",
);

function samples(): Plugin {
  const serve: Connect.NextHandleFunction = (request, response, next) => {
    const match = /^\/samples\/([^/?#]+\.jpg)(?:[?#].*)?$/.exec(request.url ?? "");
    const file = match ? resolve(samplesDir, basename(match[1]!)) : "";
    if (!match || !existsSync(file)) return next();
    response.setHeader("Content-Type", "image/jpeg");
    createReadStream(file).pipe(response);
  };
  return {
    name: "pictrail-samples",
    configureServer: (server) => void server.middlewares.use(serve),
    configurePreviewServer: (server) => void server.middlewares.use(serve),
  };
}

// The build is served by the shell from inside the executable, under app://localhost/.
export default defineConfig({
  base: "/",
  plugins: [manrope(), samples(), notices()],
  customLogger: logger,
  esbuild: { jsx: "automatic" },
  build: {
    target: "es2022",
    // WebKitGTK supports module preloading; no polyfill script needed.
    modulePreload: { polyfill: false },
    reportCompressedSize: false,
    chunkSizeWarningLimit: 1024,
  },
  server: { host: "127.0.0.1", port: 1420, strictPort: true },
  test: {
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    setupFiles: ["src/test/setup.ts"],
    // A test waits for what it expects, not for a time; the limit only ends a test that hangs. Vitest's 5 s
    // ended whole-screen tests that were merely slow on a loaded machine (a first render under jsdom there
    // can take seconds), so it is set well above any honest run.
    testTimeout: 30_000,
  },
});
