import { defineConfig } from "@playwright/test";
import base from "./playwright.config";

// The page's benchmarks (e2e/*.bench.ts): one worker, no retry, no time-out
// of the suite; never part of the tests.
export default defineConfig({
  ...base,
  testMatch: "**/*.bench.ts",
  retries: 0,
  workers: 1,
  globalTimeout: 0,
  reporter: "list",
});
