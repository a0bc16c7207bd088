// How long after the back end's last event of a job or a game's end the page
// shows it, in Chromium against the real back end: each round installs the
// game, starts it and lets it end, then updates it, and the main button is
// watched from inside the page. Prints p50 and p95; a benchmark, never a
// test of the suite (bench/page-lag/run runs it).
import { writeFileSync } from "node:fs";
import { expect, test } from "./playerRoad";
import type { Harness, Page } from "./fixtures";
import { mainButtonShown, watchMainButton } from "./mainButtonWatch";

const rounds = Number(process.env.LAG_ROUNDS ?? 20);

async function shownAt(page: Page, text: string): Promise<number> {
  const seen = await mainButtonShown(page);
  // The first entry is the text before the click.
  return seen.slice(1).find((s) => s.text === text)!.at;
}

// The last arrival of `event` no later than `shown`.
function lastBefore(harness: Harness, event: string, shown: number): number {
  return Math.max(
    ...harness
      .timedEvents()
      .filter((e) => e.event === event && e.at <= shown)
      .map((e) => e.at),
  );
}

function percentile(values: number[], p: number): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length, Math.max(1, Math.ceil((p / 100) * sorted.length))) - 1];
}

function row(what: string, values: number[]): string {
  return `${"Chromium".padEnd(18)} ${what.padEnd(18)} p50 ${String(percentile(values, 50)).padStart(5)} ms  p95 ${String(
    percentile(values, 95),
  ).padStart(5)} ms  (${values.length} rounds)`;
}

test("the page's lag behind the back end", async ({ page, open, harness, road }) => {
  test.setTimeout(rounds * 60_000);
  const game = road.facts.game;
  harness.real("uninstall_app");
  await road.offer("1.0.0");
  await road.pace(0);
  await open();
  await page.getByRole("button", { name: "Log in" }).click();
  await expect.poll(() => harness.shellRecords().filter((r) => r.kind === "open").length).toBe(1);
  const opened = new URL(String(harness.shellRecords().find((r) => r.kind === "open")!.detail));
  harness.deliverLink(`k-launcher://auth?code=road-code&state=${opened.searchParams.get("state")}`);
  const main = page.getByTestId("main-button");
  const openGame = () =>
    page
      .getByRole("navigation", { name: "Sidebar" })
      .getByRole("button", { name: new RegExp(game.name) })
      .first()
      .click();
  await openGame();

  const install: number[] = [];
  const exited: number[] = [];
  const update: number[] = [];
  for (let r = 0; r < rounds; r++) {
    if (r > 0) {
      await road.offer("1.0.0");
      expect(await harness.command("uninstall_app", { appId: game.id })).toHaveProperty("ok");
      await page.reload();
      await openGame();
    }
    await expect(main).toHaveText("Install");
    await watchMainButton(page);
    await main.click();
    await expect(main).toHaveText("Launch");
    let at = await shownAt(page, "Launch");
    install.push(at - lastBefore(harness, "update-progress", at));

    await watchMainButton(page);
    await main.click();
    await expect(main).toHaveText("Running");
    writeFileSync(road.facts.release, "");
    await expect(main).toHaveText("Launch", { timeout: 15_000 });
    at = await shownAt(page, "Launch");
    exited.push(at - lastBefore(harness, "game-exited", at));

    await road.offer("1.1.0");
    await page.reload();
    await openGame();
    await expect(main).toHaveText("Update");
    await watchMainButton(page);
    await main.click();
    await expect(main).toHaveText("Launch");
    at = await shownAt(page, "Launch");
    update.push(at - lastBefore(harness, "update-progress", at));
  }
  console.log([row("install finished", install), row("game exited", exited), row("update finished", update)].join("\n"));
});
