// The page draws its own hover texts: a control at the window's right or
// bottom edge shows its tooltip inside the window, on hover after a short
// delay and on keyboard focus, and Escape, leaving or a blur hides it.
import { scriptBoot } from "./boot";
import { expect, test, type Page } from "./fixtures";
import type { Harness } from "./harness";

test.use({ harnessOptions: { session: "ada" } });

const size = { width: 1024, height: 640 };

const failure =
  "GET http://127.0.0.1:9/v1/client/version?game=tolmek&branch=main: 502 Bad Gateway: the upstream service did not answer in time, try again later";

// One game up to date, and one whose update check failed.
function scriptGames(harness: Harness) {
  scriptBoot(harness, [
    { id: "night-harbor", display_name: "Night Harbor", installed_version: "1.0.0" },
    { id: "tolmek", display_name: "Tolmek", installed_version: "1.0.0" },
  ]);
  harness.script("check_for_updates", { ok: { kind: "up_to_date", version: "1.0.0" } }, { match: { gameId: "night-harbor" } });
  harness.script("check_for_updates", { err: failure }, { match: { gameId: "tolmek" } });
  harness.script("running_games", { ok: [] });
  harness.script("get_selected_branch", { ok: "main" });
  harness.script("list_branches", { ok: [] });
  harness.script("launch_profiles", { ok: [{ id: "desktop", name: "Desktop" }] });
  harness.script("get_selected_profile", { ok: "desktop" });
}

async function expectInsideWindow(page: Page, what: string) {
  const tip = page.getByRole("tooltip");
  await expect(tip, what).toBeVisible();
  const box = (await tip.boundingBox())!;
  expect(box.x, `${what}: left`).toBeGreaterThanOrEqual(0);
  expect(box.y, `${what}: top`).toBeGreaterThanOrEqual(0);
  expect(box.x + box.width, `${what}: right`).toBeLessThanOrEqual(size.width);
  expect(box.y + box.height, `${what}: bottom`).toBeLessThanOrEqual(size.height);
}

test("tooltips of controls at the window's edges stay inside it", async ({ page, open, harness }) => {
  await page.setViewportSize(size);
  scriptGames(harness);
  await open();
  const options = page.getByRole("button", { name: "Game options" });
  const tray = page.getByRole("button", { name: "Hide to system tray" });
  const strip = page.getByTestId("status-strip").locator("[data-tooltip]");
  // Bottom right, top right, then a long text at the bottom, left of the middle.
  for (const [what, control, text] of [
    ["game options", options, "Game options"],
    ["hide to tray", tray, "Hide to system tray"],
    ["status strip", strip, failure],
  ] as const) {
    if (what === "status strip")
      await page
        .getByRole("navigation", { name: "Sidebar" })
        .getByRole("button", { name: /^Tolmek/ })
        .click();
    await control.hover();
    await expect(page.getByRole("tooltip"), what).toHaveText(text);
    await expectInsideWindow(page, what);
    await page.mouse.move(size.width / 2, size.height / 2);
    await expect(page.getByRole("tooltip"), `${what} after leaving`).toHaveCount(0);
  }
  // No native tooltip is left for the engine to draw.
  expect(await page.locator("[title]").count()).toBe(0);
});

test("a tooltip follows the keyboard focus and Escape hides it", async ({ page, open, harness }) => {
  await page.setViewportSize(size);
  scriptGames(harness);
  await open();
  const options = page.getByRole("button", { name: "Game options" });
  await expect(options).toBeVisible();
  await options.focus();
  // A focus from the keyboard, not one set by a script.
  await page.keyboard.press("Shift+Tab");
  await page.keyboard.press("Tab");
  await expect(options).toBeFocused();
  await expectInsideWindow(page, "focused");
  // The button's name is its tooltip's text: nothing describes it twice.
  await expect(options).not.toHaveAttribute("aria-describedby", /.+/);
  await page.keyboard.press("Escape");
  await expect(page.getByRole("tooltip")).toHaveCount(0);
  await expect(options).toBeFocused();
});
