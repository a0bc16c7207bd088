// The game page of the built page on the real back end, at the window sizes
// where its layout is tight: an install with its details open keeps the main
// button in view, a failed check offers Retry, the title keeps its
// descenders, and the launch-options editor sends only what the user chose.
import { scriptBoot } from "./boot";
import { expect, test, type Page } from "./fixtures";
import type { Harness, Json } from "./harness";
import { at, job } from "./recordedJob";

test.use({ harnessOptions: { session: "ada" } });

const gameId = "night-harbor";
const game = { id: gameId, display_name: "Night Harbor gyp", installed_version: null };
const notInstalled = {
  kind: "available",
  installed_version: null,
  available_version: "1.1.0",
  install_size_bytes: 46137344,
  download_size_bytes: 46137344,
};
const downloading = at("stage", (e) => e.stage === "Downloading");
const levelsDone = at("file_completed", (e) => e.path === "data/levels.pak");
const finalizing = at("stage", (e) => e.stage === "Finalizing");

function scriptGame(harness: Harness, status: Json = notInstalled) {
  scriptBoot(harness, [game]);
  harness.script("check_for_updates", { ok: status }, { match: { gameId } });
  harness.script("running_games", { ok: [] });
  harness.script("get_selected_branch", { ok: "main" });
  harness.script("list_branches", { ok: [] });
}

const mainButton = (page: Page) => page.getByTestId("action-strip").getByRole("button").first();

// The whole box of a locator lies inside the window.
async function expectInWindow(page: Page, what: string, box: { y: number; height: number } | null) {
  expect(box, what).not.toBeNull();
  expect(box!.y, `${what} top`).toBeGreaterThanOrEqual(0);
  expect(box!.y + box!.height, `${what} bottom`).toBeLessThanOrEqual(page.viewportSize()!.height);
}

async function startInstall(page: Page, harness: Harness) {
  await expect(mainButton(page)).toHaveText("Install");
  await mainButton(page).click();
  await harness.waitForCall("install_updates");
}

const feed = async (harness: Harness, from: number, to: number) => {
  for (const e of job.slice(from, to + 1)) await harness.emit("update-progress", e);
};

for (const size of [
  { width: 1024, height: 640 },
  { width: 1280, height: 720 },
]) {
  test(`at ${size.width}x${size.height} an install with its details open keeps the main button and the facts in view`, async ({
    page,
    open,
    harness,
    shot,
  }) => {
    await page.setViewportSize(size);
    scriptGame(harness);
    harness.script(
      "install_updates",
      { ok: { version: "1.1.0", up_to_date_before: false, paused: true, discarded: false } },
      { hold: true },
    );
    await open();
    await startInstall(page, harness);
    const panel = page.getByRole("region", { name: "Download" });
    await expect(panel).toBeVisible();
    const startingWidth = (await panel.boundingBox())!.width;
    // Nothing has moved yet: the chart shows no scale of fractions of a byte.
    await expect(panel.locator("[data-part=grid-label]")).toHaveText(["", "", "", ""]);

    await feed(harness, 0, levelsDone);
    await expect(panel.getByTestId("progress-percent")).toHaveText("77%");
    await expect(mainButton(page)).toHaveText("Installing…77%");
    await expectInWindow(page, "main button", await mainButton(page).boundingBox());
    await expectInWindow(page, "channel", await page.getByTestId("action-strip").getByText("Channel").boundingBox());
    expect((await panel.boundingBox())!.width, "the panel keeps its width").toBe(startingWidth);
    await shot(`game-install-details-${size.width}x${size.height}`);

    // The whole panel is reached by scrolling; the main button stays put.
    await panel.getByRole("button", { name: "Pause" }).scrollIntoViewIfNeeded();
    await expect(panel.getByRole("button", { name: "Pause" })).toBeInViewport({ ratio: 1 });
    await expectInWindow(page, "main button after scrolling", await mainButton(page).boundingBox());
  });
}

test("at 1280x720 a paused install resumes from its percent, offers no Install, and Finishing shows no stale percent", async ({
  page,
  open,
  harness,
  shot,
}) => {
  await page.setViewportSize({ width: 1280, height: 720 });
  scriptGame(harness);
  harness.script("install_updates", { ok: { version: "1.1.0", up_to_date_before: false, paused: true, discarded: false } }, { hold: true });
  harness.script("cancel_install", { ok: null });
  await open();
  await startInstall(page, harness);
  await feed(harness, 0, levelsDone);
  const panel = page.getByRole("region", { name: "Download" });
  await expect(panel.getByTestId("progress-percent")).toHaveText("77%");

  await panel.getByRole("button", { name: "Pause" }).click();
  await harness.waitForCall("cancel_install", {}, { answered: true });
  harness.release("install_updates");
  await expect(panel.getByRole("button", { name: "Resume" })).toBeVisible();
  // A paused install is resumed, not started again.
  await expect(mainButton(page)).toHaveText("Resume");
  await expect(page.getByRole("button", { name: "Install", exact: true })).toHaveCount(0);

  harness.script(
    "install_updates",
    { ok: { version: "1.1.0", up_to_date_before: false, paused: false, discarded: false } },
    { hold: true },
  );
  const before = harness.calls().filter((c) => c.cmd === "install_updates").length;
  await mainButton(page).click();
  await expect.poll(() => harness.calls().filter((c) => c.cmd === "install_updates").length).toBe(before + 1);
  await expect(panel.getByTestId("progress-percent")).toHaveText("77%");
  await expect(mainButton(page)).toHaveText("Installing…77%");
  // The resumed job checks its files again from the start: the percent holds.
  await feed(harness, 0, downloading);
  await expect(panel.getByTestId("progress-percent")).toHaveText("77%");

  await feed(harness, downloading + 1, finalizing);
  await expect(panel.getByTestId("progress-label")).toHaveText("Finishing");
  await expect(panel.getByTestId("progress-percent")).toHaveCount(0);
  await shot("game-finishing-1280x720");
  harness.release("install_updates");
  await expect(mainButton(page)).toHaveText("Launch");
});

test("at 1280x720 a failed update check shows its error and Retry, which checks again", async ({ page, open, harness, shot }) => {
  await page.setViewportSize({ width: 1280, height: 720 });
  scriptBoot(harness, [game]);
  harness.script("check_for_updates", { err: "GET /v1/client/version: 502 Bad Gateway: " }, { match: { gameId, fresh: false } });
  harness.script("check_for_updates", { ok: { kind: "up_to_date", version: "1.1.0" } }, { match: { gameId, fresh: true } });
  harness.script("running_games", { ok: [] });
  harness.script("get_selected_branch", { ok: "main" });
  harness.script("list_branches", { ok: [] });
  await open();
  await expect(mainButton(page)).toHaveText("Retry");
  await expect(mainButton(page)).toBeEnabled();
  await expect(page.getByTestId("status-strip")).toHaveText("Update check failed: GET /v1/client/version: 502 Bad Gateway:");
  await shot("game-check-failed-1280x720");
  await mainButton(page).click();
  await harness.waitForCall("check_for_updates", { gameId, fresh: true }, { answered: true });
  await expect(mainButton(page)).toHaveText("Launch");
});

test("at 1280x720 the hero title keeps its descenders", async ({ page, open, harness, shot }) => {
  await page.setViewportSize({ width: 1280, height: 720 });
  scriptGame(harness, { kind: "up_to_date", version: "1.1.0" });
  await open();
  const title = page.getByRole("heading", { name: "Night Harbor gyp", level: 2 });
  await expect(title).toBeVisible();
  const [scrollHeight, clientHeight] = await title.evaluate((h) => [h.scrollHeight, h.clientHeight]);
  expect(scrollHeight, "no part of the letters is cut off").toBeLessThanOrEqual(clientHeight);
  await shot("game-title-1280x720");
});

test("at 1280x720 saving only arguments leaves the game's own executable alone, and Manage install shows its section", async ({
  page,
  open,
  harness,
  shot,
}) => {
  await page.setViewportSize({ width: 1280, height: 720 });
  scriptBoot(harness, [{ ...game, installed_version: "1.1.0" }]);
  harness.script("check_for_updates", { ok: { kind: "up_to_date", version: "1.1.0" } }, { match: { gameId } });
  harness.script("running_games", { ok: [] });
  harness.script("get_selected_branch", { ok: "main" });
  harness.script("list_branches", { ok: [] });
  harness.script("launch_profiles", { ok: [{ id: "desktop", name: "Desktop" }] });
  harness.script("get_selected_profile", { ok: "desktop" });
  const own = { executable: "bin\\game.sh", args: [], env: {}, working_dir: null };
  harness.script("get_launch_options", { ok: { values: own, defaults: own, customized: false } });
  harness.script("set_launch_options", { ok: { values: { ...own, args: ["--windowed"] }, defaults: own, customized: true } });
  harness.script("dry_run_launch", {
    ok: {
      spawned: false,
      executable: "/tmp/orvane-e2e/Library/Night Harbor\\bin\\game.sh",
      args: [],
      env: {},
      working_dir: null,
      profile_id: "desktop",
      note: "dry-run: no process spawned",
    },
  });
  await open();
  await page.getByRole("button", { name: "Game options" }).click();
  const dialog = page.getByRole("dialog", { name: `Game options - ${game.display_name}` });
  await dialog.getByRole("button", { name: "Launch options" }).click();
  await dialog.getByRole("button", { name: "Edit launch options" }).click();
  const executable = dialog.getByRole("textbox", { name: "Executable" });
  await expect(executable).toHaveValue("");
  await expect(dialog.getByTestId("launch-preview")).toContainText("exe /tmp/orvane-e2e/Library/Night Harbor/bin/game.sh");
  await dialog.getByRole("textbox", { name: "Arguments" }).fill("--windowed");
  await dialog.getByRole("button", { name: "Save" }).click();
  const saved = await harness.waitForCall("set_launch_options", {}, { answered: true });
  expect(saved.args).toEqual({
    gameId,
    profileId: "desktop",
    options: { executable: null, args: ["--windowed"], env: {}, working_dir: null },
  });
  await expect(executable).toHaveValue("");
  await shot("game-launch-options-1280x720");

  await dialog.getByRole("button", { name: "Manage install" }).click();
  await expect(dialog.getByRole("region", { name: "Manage install" })).toBeVisible();
  await expect(dialog.getByRole("button", { name: "Uninstall" })).toBeInViewport();
  await expect(dialog.getByRole("region", { name: "Launch options" })).toBeHidden();
  await shot("game-manage-install-1280x720");
});

test("a game that fails at once is told as a crash on every launch, however its exit and the launch's answer meet", async ({
  page,
  open,
  harness,
}) => {
  scriptGame(harness, { kind: "up_to_date", version: "1.1.0" });
  // The poll never answers: only the launch's answer and the exit tell.
  harness.script("running_games", { ok: [] }, { hold: true });
  harness.script("launch_profiles", { ok: [] });
  harness.script("get_selected_profile", { ok: null });
  harness.script("launch_game", {
    ok: { spawned: true, executable: "/bin/false", args: [], env: {}, working_dir: null, profile_id: null, note: null },
  });
  await open();
  const strip = page.getByTestId("status-strip");
  for (let run = 1; run <= 5; run++) {
    await expect(mainButton(page)).toHaveText("Launch");
    await expect(mainButton(page)).toBeEnabled();
    const before = harness.calls().filter((c) => c.cmd === "launch_game").length;
    await mainButton(page).click();
    await expect.poll(() => harness.calls().filter((c) => c.cmd === "launch_game" && c.answeredAt !== undefined).length).toBe(before + 1);
    // The page has taken the launch's answer (the button is no longer busy)
    // when the exit comes.
    await expect.poll(() => mainButton(page).evaluate((b) => b.textContent === "Running" || !(b as HTMLButtonElement).disabled)).toBe(true);
    await harness.emit("game-exited", { exit_code: run, crashed: true });
    await expect(strip).toHaveText(`Night Harbor gyp closed unexpectedly (exit code ${run}).`);
  }
  await expect(mainButton(page)).toHaveText("Launch");
});
