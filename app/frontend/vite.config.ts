import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

// The build output becomes the launcher's embedded asset table, served from
// the root of the window's own scheme; CMake passes the output folder.
export default defineConfig({
  plugins: [react()],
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
