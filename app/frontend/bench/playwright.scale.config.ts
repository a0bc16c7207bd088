import { defineConfig } from "@playwright/test";
import base from "../playwright.config";

// The scale bench (bench/scale/run): the browser suite's set-up, one worker,
// no retries, no time limit a slow build could hit.
export default defineConfig({
  ...base,
  testDir: ".",
  testMatch: "scale.bench.ts",
  workers: 1,
  retries: 0,
  timeout: 0,
  globalTimeout: 0,
  reporter: "list",
});
