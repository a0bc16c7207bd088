// The downloads view of the built page on the real back end, the game
// commands scripted: a held install fed with the recorded job's progress,
// paused in one run and finished in the other.
import { scriptBoot } from "./boot";
import { expect, test, type Page } from "./fixtures";
import type { Harness, Json } from "./harness";
import { at, job } from "./recordedJob";

test.use({ harnessOptions: { session: "ada" } });

const gameId = "TolmekVr0Catalogue0Id";
const downloading = at("stage", (e) => e.stage === "Downloading");
const levelsDone = at("file_completed", (e) => e.path === "data/levels.pak");

const outcome = (o: Record<string, Json>) => ({
  version: "1.1.0",
  branch: "main",
  install_dir: "/tmp/orvane-e2e/Library/Tolmek",
  up_to_date_before: false,
  installed_version_after: "1.1.0",
  paused: false,
  discarded: false,
  ...o,
});

function scriptGame(harness: Harness, install: Json) {
  scriptBoot(harness, [{ id: gameId, display_name: "Tolmek", installed_version: "1.0.0" }]);
  harness.script(
    "check_for_updates",
    {
      ok: {
        kind: "available",
        installed_version: "1.0.0",
        available_version: "1.1.0",
        install_size_bytes: 46137344,
        download_size_bytes: 29360128,
        older: false,
        files_present: true,
      },
    },
    { match: { gameId } },
  );
  harness.script("running_games", { ok: [] });
  harness.script("install_updates", { ok: install }, { hold: true });
  harness.script("cancel_install", { ok: null });
}

const positiveBars = (page: Page) =>
  page.locator('[data-part="bars"] rect').evaluateAll((rects) => rects.filter((r) => Number(r.getAttribute("height")) > 0).length);

// Starts the update from the downloads view and feeds the job until the
// chart has drawn a bar of it.
async function startAndFeed(page: Page, harness: Harness, until: number) {
  await page.getByRole("button", { name: /^Downloads/ }).click();
  await page.getByTestId(`row-${gameId}`).getByRole("button", { name: "Update" }).click();
  const install = await harness.waitForCall("install_updates");
  expect(install.args).toEqual({ gameId, displayName: "Tolmek" });
  for (const e of job.slice(0, downloading + 1)) await harness.emit("update-progress", e);
  // The sampler turns totals into rates every half second: feed one event
  // at a time until a rate shows.
  let next = downloading + 1;
  await expect
    .poll(async () => {
      if (next <= until) await harness.emit("update-progress", job[next++]);
      return positiveBars(page);
    })
    .toBeGreaterThan(0);
  while (next <= until) await harness.emit("update-progress", job[next++]);
}

test("a running update shows its figures and bars; Pause pauses it and Resume follows", async ({ page, open, harness, shot }) => {
  scriptGame(harness, outcome({ paused: true }));
  await open();
  await startAndFeed(page, harness, levelsDone);

  const current = page.getByRole("region", { name: "Current download" });
  await expect(current.getByRole("heading", { name: "Downloading", level: 2 })).toBeVisible();
  await expect(current.getByText("Updating to 1.1.0")).toBeVisible();
  const panel = page.getByRole("region", { name: "Download" });
  await expect(panel.getByTestId("progress-percent")).toHaveText("77%");
  await expect(panel.getByTestId("progress-figures")).toContainText("20.0 MiB downloaded");
  await expect(panel.getByTestId("progress-figures")).toContainText("34.0 MiB / 44.0 MiB ready");
  await expect(panel.getByTestId("progress-figures")).toContainText("3 / 5 files");
  await expect(page.getByTestId(`row-${gameId}`).getByText(/^Downloading/)).toBeVisible();
  await shot("downloads-running");

  await panel.getByRole("button", { name: "Pause" }).click();
  const pause = await harness.waitForCall("cancel_install", {}, { answered: true });
  expect(pause.args).toEqual({ discard: false });
  harness.release("install_updates");
  await expect(panel.getByRole("button", { name: "Resume" })).toBeVisible();
  await expect(current.getByRole("heading", { name: "Paused", level: 2 })).toBeVisible();
});

test("a finished update shows the result card and the finished chunk map under Recent downloads", async ({ page, open, harness, shot }) => {
  scriptGame(harness, outcome({}));
  await open();
  await startAndFeed(page, harness, job.length - 1);
  harness.release("install_updates");

  const recent = page.getByRole("region", { name: "Recent downloads" });
  const card = recent.getByRole("region", { name: "Finished" });
  await expect(card.getByText("Updated to 1.1.0")).toBeVisible();
  await expect(card).toContainText("1 could not be fixed");
  await expect(recent.locator("canvas")).toBeVisible();
  // The finished picture of the job, whose one broken file stayed quarantined.
  await expect(recent.getByText("1 file quarantined")).toBeVisible();
  await expect(page.getByText("Nothing is downloading.")).toBeVisible();
  await shot("downloads-finished");
  await card.getByRole("button", { name: "Close" }).click();
  await expect(recent).toHaveCount(0);
});

test("chunks fetched before a pause keep their state when the job resumes", async ({ page, open, harness }) => {
  scriptGame(harness, outcome({ paused: true }));
  await open();
  // Paused with bin/tolmek done and two of data/levels.pak's four chunks fetched.
  const levelsHalf = at("chunk", (e) => e.path === "data/levels.pak") + 2;
  await startAndFeed(page, harness, levelsHalf);
  const panel = page.getByRole("region", { name: "Download" });
  await panel.getByRole("button", { name: "Pause" }).click();
  await harness.waitForCall("cancel_install", {}, { answered: true });
  harness.release("install_updates");

  harness.script("install_updates", { ok: outcome({}) }, { hold: true });
  const before = harness.calls().filter((c) => c.cmd === "install_updates").length;
  await panel.getByRole("button", { name: "Resume" }).click();
  await expect.poll(() => harness.calls().filter((c) => c.cmd === "install_updates").length).toBe(before + 1);
  // The resumed job finds bin/tolmek in place and data/levels.pak's fetched
  // chunks in its part file.
  const resumed: Json[] = [
    job[0],
    { kind: "stage", stage: "Downloading", total_files: 5, total_bytes: 46137344, total_chunks: 12 },
    { kind: "file_skipped", path: "bin/tolmek", reason: "up_to_date", bytes: 10485760, bytes_done: 10485760 },
    { kind: "file_started", path: "data/levels.pak", file_size: 16777216, chunk_count: 4 },
    { kind: "chunk", path: "data/levels.pak", bytes: 4194304, bytes_done: 14680064, source: "cached" },
    { kind: "chunk", path: "data/levels.pak", bytes: 4194304, bytes_done: 18874368, source: "cached" },
  ];
  for (const e of resumed) await harness.emit("update-progress", e);

  // Inventory order: bin/tolmek (3 chunks), data/broken.pak (1), data/levels.pak (4).
  const canvas = panel.locator(".chunk-map canvas");
  const inspector = panel.locator(".chunk-map-inspector");
  await canvas.focus();
  await canvas.press("Home");
  await expect(inspector).toHaveText("bin/tolmek, chunk 1 / 3, Updated");
  for (let i = 0; i < 4; i++) await canvas.press("ArrowDown");
  await expect(inspector).toHaveText("data/levels.pak, chunk 1 / 4, Downloaded");
  harness.release("install_updates");
});

test("when the download ends the chart's newest bar is the header's rate", async ({ page, open, harness }) => {
  scriptGame(harness, outcome({}));
  await open();
  await page.getByRole("button", { name: /^Downloads/ }).click();
  await page.getByTestId(`row-${gameId}`).getByRole("button", { name: "Update" }).click();
  await harness.waitForCall("install_updates");
  // Bytes arrive at a steady pace up to the last one, then the job moves on.
  const finalizing = at("stage", (e) => e.stage === "Finalizing");
  for (const [i, e] of job.slice(0, finalizing).entries()) {
    await harness.emit("update-progress", e);
    if (i > downloading) await page.waitForTimeout(120);
  }
  await expect.poll(() => positiveBars(page)).toBeGreaterThan(0);
  await harness.emit("update-progress", job[finalizing]);

  const panel = page.getByRole("region", { name: "Download" });
  await expect(panel.getByTestId("download-speed")).toHaveText("0 B/s");
  const newest = () => panel.locator('[data-part="bars"] rect').last().getAttribute("height");
  expect(await newest()).toBe("0");
  harness.release("install_updates");
});
