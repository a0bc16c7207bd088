// The page follows the back end by itself: once a job's answer or a game's
// exit has arrived, the main button reaches its next state from that answer
// and the events alone, with no further request and no timer. The harness
// holds every answer that comes later, so a page that asked again before
// showing the state would never show it. How long the page takes is a figure
// of bench/page-lag, not a bound here.
import { existsSync, rmSync, writeFileSync } from "node:fs";
import { expect, test } from "./playerRoad";
import type { Page } from "./fixtures";
import { mainButtonShown, watchMainButton } from "./mainButtonWatch";

const seen = async (page: Page) => (await mainButtonShown(page)).map((s) => s.text);

test("a fast install and a game's crash reach the main button from the answer and the events alone, the crash with its code", async ({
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
  harness.holdAnswersAfterCall("install_updates");
  await main.click();
  await expect(main, "Launch after the install's answer")
    .toHaveText("Launch")
    .catch((e: Error) => {
      throw new Error(`${e.message}\nheld: ${JSON.stringify(harness.held().map((c) => [c.cmd, c.args]))}`);
    });
  const install = await harness.waitForCall("install_updates", {}, { answered: true });
  expect(install.answer, "the install succeeded").toHaveProperty("ok");
  const installSeen = (await seen(page)).map((s) => s.replace(/\d+%$/, ""));
  expect(installSeen).toEqual(expect.arrayContaining(["Install", "Installing…", "Launch"]));
  expect(installSeen.indexOf("Installing…")).toBeLessThan(installSeen.indexOf("Launch"));
  const afterInstall = harness.held().map((c) => c.cmd);
  harness.releaseAnswers();

  rmSync(road.facts.report, { force: true });
  await watchMainButton(page);
  await main.click();
  await expect(main).toHaveText("Running");
  await expect.poll(() => existsSync(road.facts.report), { timeout: 15_000 }).toBe(true);
  harness.holdAnswersAfterEvent("game-exited");
  // The road's game ends with code 3 once told to crash.
  writeFileSync(road.facts.crash, "");
  await expect.poll(() => harness.timedEvents().some((e) => e.event === "game-exited")).toBe(true);
  await expect(main).toHaveText("Launch");
  const order = await seen(page);
  expect(order.slice(order.indexOf("Running"))).toEqual(["Running", "Launch"]);
  // A crash: the page says so, with its code.
  await expect(page.getByTestId("status-strip")).toHaveText(`${game.name} closed unexpectedly (exit code 3).`);
  const afterExit = harness.held().map((c) => c.cmd);
  harness.releaseAnswers();
  // What the page asked while it was held, for the log of a failing run.
  test.info().annotations.push({ type: "held", description: JSON.stringify({ afterInstall, afterExit }) });
});
