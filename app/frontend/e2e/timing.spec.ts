// The page follows the back end: each state a job or a game goes through is
// on screen within 200 ms of the back end saying so. A fast install (no
// pacing) and a game that crashes, the main button's texts timed in the page
// against the times the back end's answers and events arrived.
import { existsSync, rmSync, writeFileSync } from "node:fs";
import { expect, test } from "./playerRoad";
import type { Page } from "./fixtures";

const FOLLOW_MS = 200;

// Every text the main button shows, with the time it first showed.
async function watchMainButton(page: Page): Promise<void> {
  await page.evaluate(() => {
    const w = window as unknown as { __button: { text: string; at: number }[] };
    w.__button = [];
    const note = () => {
      const b = document.querySelector('[data-testid="main-button"]');
      const text = b?.textContent ?? "";
      if (w.__button.at(-1)?.text !== text) w.__button.push({ text, at: Date.now() });
    };
    note();
    new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
  });
}

const seen = (page: Page) => page.evaluate(() => (window as unknown as { __button: { text: string; at: number }[] }).__button);

test("a fast install and a game's crash show on the page within 200 ms of the back end, the crash with its code", async ({
  page,
  open,
  harness,
  road,
}) => {
  test.setTimeout(90_000);
  const game = road.facts.game;
  await road.offer("1.0.0");
  await road.pace(0);
  await open();
  await page.getByRole("button", { name: "Log in" }).click();
  await expect.poll(() => harness.shellRecords().filter((r) => r.kind === "open").length).toBe(1);
  const opened = new URL(String(harness.shellRecords().find((r) => r.kind === "open")!.detail));
  harness.deliverLink(`k-launcher://auth?code=road-code&state=${opened.searchParams.get("state")}`);
  const sidebar = page.getByRole("navigation", { name: "Sidebar" });
  await sidebar
    .getByRole("button", { name: new RegExp(game.name) })
    .first()
    .click();
  const main = page.getByTestId("main-button");
  await expect(main).toHaveText("Install");
  await expect(main).toBeEnabled();

  await watchMainButton(page);
  await main.click();
  await expect(main).toHaveText("Launch");
  const install = await harness.waitForCall("install_updates", {}, { answered: true });
  const installSeen = await seen(page);
  const launchAt = installSeen.find((s) => s.text === "Launch")!.at;
  expect(installSeen.map((s) => s.text.replace(/\d+%$/, ""))).toEqual(expect.arrayContaining(["Install", "Installing…", "Launch"]));
  expect(launchAt - install.answeredAt!, `Launch shown after the install's answer: ${JSON.stringify(installSeen)}`).toBeLessThanOrEqual(
    FOLLOW_MS,
  );

  rmSync(road.facts.report, { force: true });
  await watchMainButton(page);
  await main.click();
  await expect(main).toHaveText("Running");
  await expect.poll(() => existsSync(road.facts.report), { timeout: 15_000 }).toBe(true);
  writeFileSync(road.facts.release, "");
  await expect.poll(() => harness.timedEvents().some((e) => e.event === "game-exited")).toBe(true);
  await expect(main).toHaveText("Launch");
  const exited = harness.timedEvents().find((e) => e.event === "game-exited")!;
  const runSeen = await seen(page);
  const order = runSeen.map((s) => s.text);
  expect(order.slice(order.indexOf("Running"))).toEqual(["Running", "Launch"]);
  const backAt = [...runSeen].reverse().find((s) => s.text === "Launch")!.at;
  expect(backAt - exited.at, `Launch shown after game-exited: ${JSON.stringify(runSeen)}`).toBeLessThanOrEqual(FOLLOW_MS);
  // The road's game ends with code 3, a crash: the page says so.
  await expect(page.getByTestId("status-strip")).toHaveText(`${game.name} closed unexpectedly (exit code 3).`);
});
