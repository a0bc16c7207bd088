import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import type { Plugin } from "vite";
import { collectLicenses, licensesModule, licensesPartModule, licensesParts } from "./scripts/licenses.mjs";

// The licences chunks are made while the page builds, never written into
// src/; the dialog imports them on demand, so they become files of their own:
// a small one naming the pieces of the document, and the pieces.
function licensesChunk(): Plugin {
  const id = "virtual:licenses";
  const resolved = "\0licenses.js";
  const partPrefix = "virtual:licenses-part-";
  let parts: string[] | null = null;
  const pieces = () => (parts ??= licensesParts(collectLicenses()));
  return {
    name: "orvane-licenses",
    buildStart: () => {
      parts = null;
    },
    resolveId: (source) =>
      source === id ? resolved : source.startsWith(partPrefix) ? `\0${source.slice("virtual:".length)}.js` : null,
    load: (loaded) => {
      if (loaded === resolved) return licensesModule(pieces().map((_, i) => `${partPrefix}${i}`));
      const part = /^\0licenses-part-(\d+)\.js$/.exec(loaded);
      return part ? licensesPartModule(pieces()[Number(part[1])]) : null;
    },
  };
}

// The build output becomes the launcher's embedded asset table, served from
// the root of the window's own scheme; CMake passes the output folder.
export default defineConfig({
  plugins: [react(), licensesChunk()],
  base: "/",
  clearScreen: false,
  server: { port: 1420, strictPort: true },
  build: {
    outDir: process.env.ORVANE_DIST_DIR ?? "dist",
    emptyOutDir: true,
    assetsDir: "assets",
    // Every file is embedded, so nothing is inlined as a data: URL the
    // security policy would have to allow for scripts.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    target: "es2022",
    // The licences chunks' module ids are virtual ("\0licenses.js",
    // "\0licenses-part-N.js"); their files are named <name>-<hash>.js like every other.
    rollupOptions: {
      output: {
        sanitizeFileName: (name: string) => name.replace(/\0/g, "").replace(/[?*]/g, "_"),
        // The libraries apart from our own code, so neither file grows past
        // the size the build warns about.
        codeSplitting: { groups: [{ name: "vendor", test: /[\\/]node_modules[\\/]/ }] },
      },
    },
  },
  // Units in node; a file that needs a document says `// @vitest-environment jsdom`.
  test: {
    environment: "node",
    include: ["src/**/*.test.{ts,tsx}"],
    setupFiles: ["src/test/setup.ts"],
    pool: "threads",
    maxWorkers: 2,
    // Whole-page tests on a machine shared with several builds.
    testTimeout: 20_000,
    reporters: ["dot"],
    coverage: { enabled: false },
  },
});
