import { defineConfig } from "@playwright/test";
import { fileURLToPath } from "node:url";

// The page in Debian's Chromium against the real back end (e2e/fixtures.ts).
// No browser is ever downloaded: the system's Chromium runs headless.

export default defineConfig({
  testDir: "e2e",
  testMatch: "**/*.spec.ts",
  outputDir: process.env.ORVANE_E2E_OUTPUT ?? fileURLToPath(new URL("../../build/e2e", import.meta.url)),
  timeout: 30_000,
  expect: { timeout: 10_000 },
  globalTimeout: 600_000,
  // As the C++ suite does: a test that fails once on a loaded machine runs
  // again, and only a second failure fails the run.
  retries: 1,
  // Two workers even on two cores: a lone worker leaves the cores a fifth
  // idle while it waits on the back end and the page, and a test's browser
  // costs about twice its own wall time in CPU, so a third worker would only
  // queue for the cores.
  workers: 2,
  fullyParallel: false,
  forbidOnly: true,
  reporter: "line",
  use: {
    browserName: "chromium",
    headless: true,
    launchOptions: {
      executablePath: "/usr/bin/chromium",
      args: [
        "--no-sandbox",
        "--disable-gpu",
        "--disable-dev-shm-usage",
        "--disable-quic",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
      ],
    },
    permissions: ["clipboard-read", "clipboard-write"],
    actionTimeout: 10_000,
    navigationTimeout: 20_000,
    // Tracing records every action of every test; a failure's retry records
    // one trace at a fraction of that cost.
    trace: "on-first-retry",
    screenshot: "only-on-failure",
  },
});
