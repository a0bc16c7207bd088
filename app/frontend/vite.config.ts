import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import { collectLicenses, licensesChunk } from "./scripts/licenses.mjs";

// The build output becomes the launcher's embedded asset table, served from
// the root of the window's own scheme; CMake passes the output folder.
export default defineConfig({
  // The licences chunk is made while the page builds, never written into src/;
  // the dialog imports it on demand, so it becomes its own file.
  plugins: [react(), licensesChunk(collectLicenses)],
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
    // The embedded table holds one page script and one licences chunk (about
    // 2.9 MB, fetched only when its dialog opens), so both are larger than
    // Vite's default warning size by design.
    chunkSizeWarningLimit: 3584,
    // The licences chunk's module id is virtual ("\0licenses.js"); its file
    // is named licenses-<hash>.js like every other.
    rollupOptions: { output: { sanitizeFileName: (name: string) => name.replace(/\0/g, "").replace(/[?*]/g, "_") } },
  },
  // Units in node; a file that needs a document says `// @vitest-environment jsdom`.
  test: {
    environment: "node",
    include: ["src/**/*.test.{ts,tsx}", "lint/**/*.test.js"],
    setupFiles: ["src/test/setup.ts"],
    // Each file still gets a fresh context of its own, but the modules of
    // node_modules (jsdom above all) load once per worker instead of once per
    // file: half the time and CPU of the plain threads pool.
    pool: "vmThreads",
    maxWorkers: 2,
    // Whole-page tests on a machine shared with several builds.
    testTimeout: 20_000,
    reporters: ["dot"],
    coverage: { enabled: false },
  },
});
