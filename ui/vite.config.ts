import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { createLogger } from "vite";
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

// Vite notes that the style sheet's "/manrope.woff2" is not a file of the sources: it is emitted above.
const logger = createLogger(process.env.VITE_LOG_LEVEL === "info" ? "info" : "warn");
for (const level of ["warn", "warnOnce"] as const) {
  const write = logger[level].bind(logger);
  logger[level] = (message, options) => {
    if (!message.includes("/manrope.woff2 referenced")) write(message, options);
  };
}

// The build is served by the shell from inside the executable, under app://localhost/.
export default defineConfig({
  base: "/",
  plugins: [manrope()],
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
  },
});
