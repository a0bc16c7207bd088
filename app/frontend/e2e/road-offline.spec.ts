// The CDN goes silent in the middle of a first install, on the real back
// end: the launcher's own requests find it, the sidebar says so within
// seconds and the job says why it waits; when the CDN answers again both say
// so and the install finishes.
import { expect, test } from "./playerRoad";

test("a CDN gone silent mid-install turns the sidebar offline, and its answer turns it online", async ({ page, open, harness, road }) => {
  test.setTimeout(180_000);
  const game = road.facts.game;
  const sidebar = page.getByRole("navigation", { name: "Sidebar" });
  const reach = sidebar.getByTestId("sidebar-reach");
  const panel = page.getByRole("region", { name: "Download" });
  await road.offer("1.0.0");
  // Paced, so the download is still under way when the CDN goes silent.
  await road.pace(1000);
  try {
    await open();
    await page.getByRole("button", { name: "Log in" }).click();
    await expect.poll(() => harness.shellRecords().filter((r) => r.kind === "open").length).toBe(1);
    const opened = new URL(String(harness.shellRecords().find((r) => r.kind === "open")!.detail));
    harness.deliverLink(`k-launcher://auth?code=road-code&state=${opened.searchParams.get("state")}`);
    await expect(reach).toHaveText("Online");

    await sidebar.getByRole("button", { name: game.name, exact: true }).click();
    await page.getByRole("button", { name: "Install", exact: true }).click();
    await expect(panel.getByText(/^\d+ chunks/)).toBeVisible({ timeout: 20_000 });
    // Each answer now waits 20 s: past the 5 s the launcher allows a silent
    // download, short of the client's time-out (the fake's waits run out on
    // their own; a new pace reaches only new requests).
    await road.pace(20_000);
    await expect(reach).toHaveText("Offline — retrying", { timeout: 30_000 });
    await expect(panel.getByTestId("progress-stall")).toContainText("the CDN");

    // Online again at the first answer.
    await road.pace(0);
    await expect(reach).toHaveText("Online", { timeout: 60_000 });
    await expect(page.getByRole("button", { name: "Launch", exact: true })).toBeEnabled({ timeout: 60_000 });
    // The back end said offline (perhaps with a newer cause), then online.
    const said = harness.events().flatMap((e) => (e.event === "connectivity" ? [(e.payload as { online: boolean }).online] : []));
    expect(said.filter((online, at) => at === 0 || said[at - 1] !== online)).toEqual([false, true]);
  } finally {
    await road.pace(0);
  }
});
