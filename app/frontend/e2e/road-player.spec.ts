// A player's whole road in the built page on the real back end, nothing
// scripted: sign in through the browser's link, the library, the first
// install watched in the downloads view, the game started and ended, then
// an update by patches and the game started again. Service, CDN and feed are
// the loopback fakes of service-road.
import { execFileSync } from "node:child_process";
import { existsSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { join, relative } from "node:path";
import { formatBytes } from "../src/api/units";
import type { Json } from "./harness";
import { expect, test, type ServiceRoad } from "./playerRoad";
import type { Page } from "./fixtures";

// Every text the progress panel showed while a job ran, in order.
async function watchProgress(page: Page): Promise<void> {
  await page.evaluate(() => {
    const w = window as unknown as { __seen: { labels: string[]; percents: number[] } };
    w.__seen = { labels: [], percents: [] };
    const note = () => {
      const label = document.querySelector('[data-testid="progress-label"]')?.textContent ?? null;
      const percent = document.querySelector('[data-testid="progress-percent"]')?.textContent ?? null;
      if (label !== null && w.__seen.labels.at(-1) !== label) w.__seen.labels.push(label);
      if (percent !== null) {
        const n = parseInt(percent, 10);
        if (w.__seen.percents.at(-1) !== n) w.__seen.percents.push(n);
      }
    };
    new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
}

function seenProgress(page: Page): Promise<{ labels: string[]; percents: number[] }> {
  return page.evaluate(() => (window as unknown as { __seen: { labels: string[]; percents: number[] } }).__seen);
}

// Relative path to BLAKE3 hash of every file below `root` (the launcher's
// own records left out).
function hashes(root: string): Record<string, string> {
  const out: Record<string, string> = {};
  const walk = (dir: string) => {
    for (const name of readdirSync(dir)) {
      const path = join(dir, name);
      if (statSync(path).isDirectory()) walk(path);
      else if (!name.startsWith(".kx"))
        out[relative(root, path)] = execFileSync("b3sum", ["--no-names", path], { encoding: "utf8" }).trim();
    }
  };
  walk(root);
  return out;
}

// The game's report once it has talked to the launcher over its pipes.
async function gameReport(road: ServiceRoad): Promise<string> {
  await expect.poll(() => existsSync(road.facts.report), { timeout: 15_000 }).toBe(true);
  return readFileSync(road.facts.report, "utf8");
}

test("a player signs in, installs, plays, updates by patches and plays again", async ({ page, open, harness, road }, info) => {
  test.setTimeout(150_000);
  const game = road.facts.game;
  const shots: string[] = [];
  const shot = async (name: string) => {
    const path = join(info.project.outputDir, "road-player", `${name}.png`);
    await page.screenshot({ path });
    shots.push(path);
  };
  const sidebar = page.getByRole("navigation", { name: "Sidebar" });
  const mainButton = (name: string) => page.getByRole("button", { name, exact: true });
  const strip = page.getByTestId("status-strip");
  const shownVersion = page.locator("dt:text-is('Version') + dd");
  const panel = page.getByRole("region", { name: "Download" });
  const download = (v: string) => formatBytes(road.facts.versions[v].download_size_bytes);
  await road.offer("1.0.0");

  await test.step("1. signed out, Log in, the browser's link back: the shell shows the profile", async () => {
    await open();
    await expect(page.getByRole("heading", { name: "Sign in to play" })).toBeVisible();
    await shot("1-sign-in");
    await page.getByRole("button", { name: "Log in" }).click();
    await expect.poll(() => harness.shellRecords().filter((r) => r.kind === "open").length).toBe(1);
    const opened = new URL(String(harness.shellRecords().find((r) => r.kind === "open")!.detail));
    expect(opened.origin).toBe(road.facts.service);
    await expect(page.getByRole("heading", { name: "Finish in your browser" })).toBeVisible();
    // What the service's sign-in page sends back once the player has signed in.
    harness.deliverLink(`k-launcher://auth?code=road-code&state=${opened.searchParams.get("state")}`);
    const profile = sidebar.getByRole("button", { name: /^Profile:/ });
    await expect(profile).toContainText(game.user);
    await expect(profile).toContainText("Online");
    await shot("1-signed-in");
  });

  await test.step("2. the library lists the game; its page offers the install with the declared size", async () => {
    await sidebar.getByRole("button", { name: game.name, exact: true }).click();
    await expect(page.getByTestId("view-title")).toHaveText(game.name);
    await expect(mainButton("Install")).toBeEnabled();
    await expect(strip).toHaveText(`Not installed: 1.0.0 available (${download("1.0.0")} download)`);
    await shot("2-game-page-install");
  });

  let installDir = "";
  await test.step("3. the downloads view shows the plan, the stages and rising progress, then done", async () => {
    await road.pace(200);
    await watchProgress(page);
    await mainButton("Install").click();
    await sidebar.getByRole("button", { name: /^Downloads/ }).click();
    const current = page.getByRole("region", { name: "Current download" });
    await expect(current.getByText("Installing 1.0.0")).toBeVisible();
    await expect(panel.getByText(/^\d+ chunks/)).toBeVisible();
    await expect(panel.getByTestId("progress-figures")).toContainText(/\d+ \/ \d+ files/);
    await expect.poll(async () => (await seenProgress(page)).percents.some((p) => p > 0)).toBe(true);
    await shot("3-downloads-running");
    const recent = page.getByRole("region", { name: "Recent downloads" });
    await expect(recent.getByRole("region", { name: "Finished" }).getByText("Installed 1.0.0")).toBeVisible({ timeout: 30_000 });
    await expect(page.getByText("Nothing is downloading.")).toBeVisible();
    await expect(recent.getByText(/^\d+ chunks ready/)).toBeVisible();
    await road.pace(0);
    const seen = await seenProgress(page);
    expect(seen.labels).toContain("Downloading");
    const between = seen.percents.filter((p) => p > 0 && p < 100);
    expect(between.length, `percents seen: ${seen.percents}`).toBeGreaterThanOrEqual(2);
    expect([...between].sort((a, b) => a - b)).toEqual(between);
    expect(seen.percents).toContain(100);
    expect(seen.labels.at(-1)).toBe("Finishing");
    const stages = harness.events().flatMap((e) => {
      const p = e.payload as { kind?: string; stage?: string } | null;
      return e.event === "update-progress" && p?.kind === "stage" ? [p.stage] : [];
    });
    expect(stages.filter((s) => s !== "Verifying")).toEqual(["Cleaning", "Downloading", "Finalizing"]);
    await expect(page.getByTestId(`row-${game.id}`)).toContainText("Up to date");
    await shot("3-downloads-done");

    await page.getByTestId(`row-${game.id}`).getByRole("button", { name: game.name, exact: true }).click();
    await expect(mainButton("Launch")).toBeEnabled();
    await expect(strip).toHaveText("Up to date");
    await expect(shownVersion).toHaveText("1.0.0");
    const install = harness.calls().find((c) => c.cmd === "install_updates");
    installDir = String((install?.answer as { ok: { install_dir: string } }).ok.install_dir);
    await shot("3-game-ready");
  });

  const play = async (name: string) => {
    rmSync(road.facts.report, { force: true });
    await mainButton("Launch").click();
    await expect(page.getByRole("button", { name: "Running" })).toBeDisabled();
    const report = await gameReport(road);
    expect(report).toContain('"protocol":"1.7.0"');
    expect(report).toContain(`token:{"jsonrpc":"2.0","id":2,"result":{"credential":"${game.child_token}",`);
    await shot(`${name}-running`);
    const before = harness.events().filter((e) => e.event === "game-exited").length;
    writeFileSync(road.facts.release, "");
    await expect
      .poll(() =>
        harness
          .events()
          .filter((e) => e.event === "game-exited")
          .slice(before),
      )
      .toEqual([{ event: "game-exited", payload: { exit_code: 0, crashed: false } }]);
    await expect(mainButton("Launch")).toBeEnabled();
    // A clean end is no crash.
    await expect(page.getByTestId("status-strip")).not.toContainText("closed unexpectedly");
    await shot(`${name}-exited`);
  };

  await test.step("4. the game starts, runs and ends cleanly when told to", async () => {
    await play("4-game");
  });

  await test.step("5. 1.1.0 is offered, the update runs through patches, the game starts again", async () => {
    const fromCdn = await road.offer("1.1.0");
    await sidebar.getByRole("button", { name: /^Downloads/ }).click();
    await page.getByRole("button", { name: "Check for updates" }).click();
    const row = page.getByTestId(`row-${game.id}`);
    await expect(row).toContainText("Update available");
    const check = harness
      .calls()
      .filter((c) => c.cmd === "check_for_updates" && c.args.fresh === true)
      .at(-1)!.answer as { ok: Record<string, Json> };
    expect(check.ok).toMatchObject({ kind: "available", installed_version: "1.0.0", available_version: "1.1.0" });
    const estimate = Number(check.ok.download_size_bytes);
    // Patches, not the whole version.
    expect(estimate).toBeLessThan(road.facts.versions["1.1.0"].download_size_bytes / 4);
    await expect(row).toContainText(`1.0.0 → 1.1.0 · ${formatBytes(estimate)} download`);
    await expect(sidebar.getByRole("button", { name: "Downloads (1 update available)" })).toBeVisible();
    await row.getByRole("button", { name: game.name, exact: true }).click();
    await expect(strip).toHaveText(`Update available: 1.0.0 → 1.1.0 (${formatBytes(estimate)} download)`);
    await expect(mainButton("Update")).toBeEnabled();
    await shot("5-update-offered");

    // Long enough that "Patching" is on screen while both deltas are on their way.
    await road.pace(1500, road.facts.update.deltas);
    await watchProgress(page);
    await mainButton("Update").click();
    await expect(panel.getByTestId("progress-label")).toHaveText("Patching");
    await shot("5-updating");
    // The hero grows so the open details fit above the main button.
    const details = (await panel.boundingBox())!;
    const busy = (await page.getByRole("button", { name: /^Updating/ }).boundingBox())!;
    expect(details.y + details.height).toBeLessThanOrEqual(busy.y);
    await expect(mainButton("Launch")).toBeEnabled({ timeout: 30_000 });
    await expect(strip).toHaveText("Up to date");
    await expect(shownVersion).toHaveText("1.1.0");
    await road.pace(0);
    expect((await seenProgress(page)).labels).toContain("Patching");

    const record = await road.record();
    const fetched = record.cdn.slice(fromCdn).map((r) => r.replace(/^GET /, ""));
    for (const delta of road.facts.update.deltas) expect(fetched, "the update fetched its deltas").toContain(delta);
    for (const [path, chunks] of Object.entries(road.facts.update.patched))
      for (const c of chunks) expect(fetched, `${path} came by chunks`).not.toContain(c);
    expect(hashes(installDir)).toEqual(hashes(road.facts.versions["1.1.0"].tree));

    await sidebar.getByRole("button", { name: "Downloads", exact: true }).click();
    const result = page.getByRole("region", { name: "Recent downloads" }).getByRole("region", { name: "Finished" });
    await expect(result.getByText("Updated to 1.1.0")).toBeVisible();
    const patched = Object.keys(road.facts.update.patched).length;
    await expect(result).toContainText(`3 of 6 files already correct, ${patched} patched, 1 moved`);
    await expect(row).toContainText("Installed 1.1.0");
    await expect(row).toContainText("Up to date");
    await shot("5-update-done");
    await row.getByRole("button", { name: game.name, exact: true }).click();

    await play("5-game-again");
  });

  const unanswered = harness.calls().filter((c) => JSON.stringify(c.answer ?? "").includes("neither real nor scripted"));
  expect(
    unanswered.map((c) => c.cmd),
    "commands the page called that were not real",
  ).toEqual([]);
  expect((await road.record()).unexpected, "requests the fakes did not expect").toEqual([]);
  info.annotations.push({ type: "screenshots", description: shots.join("\n") });
});
