// A silent server, seen in the page on the real back end: while the CDN
// holds back every answer, the install's panel says first that the start has
// had no answer (naming the install), then that nothing has arrived and the
// launcher waits for the CDN; once the CDN answers again the install ends.
// Service and CDN are the loopback fakes of service-road.
import { expect, test } from "./playerRoad";

test("an install whose CDN goes silent says so, then completes", async ({ page, open, harness, road }) => {
  test.setTimeout(120_000);
  const game = road.facts.game;
  const sidebar = page.getByRole("navigation", { name: "Sidebar" });
  const panel = page.getByRole("region", { name: "Download" });
  const stall = panel.getByTestId("progress-stall");
  await road.offer("1.0.0");

  await open();
  await page.getByRole("button", { name: "Log in" }).click();
  await expect.poll(() => harness.shellRecords().filter((r) => r.kind === "open").length).toBe(1);
  const opened = new URL(String(harness.shellRecords().find((r) => r.kind === "open")!.detail));
  harness.deliverLink(`k-launcher://auth?code=road-code&state=${opened.searchParams.get("state")}`);
  const profile = sidebar.getByRole("button", { name: /^Profile:/ });
  await expect(profile).toContainText("Online");
  await sidebar.getByRole("button", { name: game.name, exact: true }).click();

  // Each CDN answer (the depot manifest first, then every chunk) waits 8 s:
  // longer than the page waits before it speaks, shorter than a time-out.
  await road.pace(8000);
  await page.getByRole("button", { name: "Install", exact: true }).click();
  await sidebar.getByRole("button", { name: /^Downloads/ }).click();
  await expect(stall).toHaveText(/^Starting the install: no answer from the server for \d+ s\. Still trying…$/, { timeout: 30_000 });
  await expect(profile).toContainText("Offline");
  await expect(stall).toHaveText(/^Nothing received for \d+ s: waiting for the CDN…$/, { timeout: 60_000 });
  const samples = harness.events().flatMap((e) => {
    const p = e.payload as { kind?: string; idle_ms?: number; requests?: number } | null;
    return e.event === "update-progress" && p?.kind === "network" ? [p] : [];
  });
  expect(samples.some((p) => (p.idle_ms ?? 0) >= 5000 && (p.requests ?? 0) > 0)).toBe(true);

  await road.pace(0);
  const recent = page.getByRole("region", { name: "Recent downloads" });
  await expect(recent.getByRole("region", { name: "Finished" }).getByText("Installed 1.0.0")).toBeVisible({ timeout: 60_000 });
  await expect(profile).toContainText("Online");
});
