// Smaller layout faults of the built page on the real back end: the sign-in
// block holds still when a sign-in starts, the downloads column sits where
// the other views' columns do, a refused repository address says why, and a
// failed launcher check says why in the gear menu.
import { scriptBoot } from "./boot";
import { scriptCreateBoot } from "./kpmBoot";
import { expect, test } from "./fixtures";

test.describe("signed out", () => {
  test("at 1280x720 the sign-in block keeps its place and width from idle to pending", async ({ page, open, harness, shot }) => {
    await page.setViewportSize({ width: 1280, height: 720 });
    scriptBoot(harness);
    harness.script("check_self_update", { ok: { available: false, ready: false, error: null } });
    harness.script("begin_login", { ok: { state: "s1", url: "http://127.0.0.1:9/login?state=s1", opened: false } });
    await open();
    const block = page.getByTestId("sign-in-block");
    const brand = block.getByRole("img", { name: "Orvane" });
    await expect(page.getByRole("heading", { name: "Sign in to play" })).toBeVisible();
    const idle = { block: await block.boundingBox(), brand: await brand.boundingBox() };
    await page.getByRole("button", { name: "Log in" }).click();
    await expect(page.getByRole("heading", { name: "Finish in your browser" })).toBeVisible();
    await expect(page.getByRole("textbox", { name: "Sign-in link" })).toBeVisible();
    const pending = { block: await block.boundingBox(), brand: await brand.boundingBox() };
    expect(pending.block!.width).toBe(idle.block!.width);
    expect(pending.brand!.y, "the brand does not move").toBe(idle.brand!.y);
    await shot("sign-in-pending-1280x720");
  });

  test("at 1280x720 the gear menu says why the launcher check failed", async ({ page, open, harness, shot }) => {
    await page.setViewportSize({ width: 1280, height: 720 });
    scriptBoot(harness);
    harness.script("check_self_update", {
      ok: { available: false, ready: false, error: "GET /client/latest.json: connection refused" },
    });
    await open();
    await page.getByRole("button", { name: "Sign-in settings" }).click();
    const menu = page.getByRole("dialog", { name: "Sign-in settings" });
    await expect(menu.getByText("Check failed", { exact: true })).toBeVisible();
    await expect(menu.getByTestId("self-update-error")).toHaveText("GET /client/latest.json: connection refused");
    await shot("gear-check-failed-1280x720");
  });
});

test.describe("signed in", () => {
  test.use({ harnessOptions: { session: "ada" } });

  test("at 1920x1080 the downloads column is centred as the settings column is", async ({ page, open, harness, shot }) => {
    await page.setViewportSize({ width: 1920, height: 1080 });
    scriptBoot(harness);
    await open();
    const centre = async (locator: ReturnType<typeof page.locator>) => {
      const box = (await locator.boundingBox())!;
      return Math.round(box.x + box.width / 2);
    };
    await page.getByRole("button", { name: /^Downloads/ }).click();
    const downloads = await centre(page.getByRole("region", { name: "Current download" }));
    await shot("downloads-1920x1080");
    await page.getByRole("button", { name: "Settings", exact: true }).click();
    const settings = await centre(page.locator("[data-section]"));
    expect(Math.abs(downloads - settings), "both columns share the view's middle").toBeLessThanOrEqual(1);
  });

  test("at 1280x720 a repository address that is not http(s) says why Add is disabled", async ({ page, open, harness, shot }) => {
    await page.setViewportSize({ width: 1280, height: 720 });
    scriptCreateBoot(harness);
    harness.script("kpm_repositories", { ok: [] });
    await open();
    await page.getByRole("button", { name: /^Create/ }).click();
    await page.getByRole("button", { name: "Repositories", exact: true }).click();
    await page.getByRole("button", { name: "Add repository" }).first().click();
    const dialog = page.getByRole("dialog", { name: "Add a repository" });
    const field = dialog.getByRole("textbox").first();
    await dialog.getByRole("checkbox", { name: "I trust packages from this repository" }).click();
    await expect(dialog.getByText("Use an http(s) URL.")).toHaveCount(0);
    await field.fill("ftp://packages.example.com/index.json");
    await expect(dialog.getByText("Use an http(s) URL.")).toBeVisible();
    await expect(dialog.getByRole("button", { name: "Add repository" })).toBeDisabled();
    await shot("repository-url-refused-1280x720");
    await field.fill("https://packages.example.com/index.json");
    await expect(dialog.getByText("Use an http(s) URL.")).toHaveCount(0);
    await expect(dialog.getByRole("button", { name: "Add repository" })).toBeEnabled();
  });
});

test.describe("names of any length", () => {
  test.use({ harnessOptions: { session: "ada" } });

  for (const size of [
    { width: 1280, height: 720 },
    { width: 1100, height: 720 },
  ]) {
    test(`at ${size.width}x${size.height} a very long game name and failure are cut on screen, whole for screen readers`, async ({
      page,
      open,
      harness,
      shot,
    }) => {
      await page.setViewportSize(size);
      const name = "Night Harbor ".repeat(800).trim();
      const gameId = "long";
      scriptBoot(harness, [{ id: gameId, display_name: name, depots: [], custom: false, installed_version: null }]);
      harness.script("check_self_update", { ok: { available: false, ready: false, error: null } });
      harness.script(
        "check_for_updates",
        {
          ok: { kind: "available", installed_version: null, available_version: "1.0.0", install_size_bytes: 1, download_size_bytes: 1 },
        },
        { match: { gameId } },
      );
      harness.script("running_games", { ok: [] });
      harness.script("get_selected_branch", { ok: "main" });
      harness.script("list_branches", { ok: [] });
      harness.script("install_updates", { err: `${name} could not be written: ${"disk full ".repeat(1000)}` });
      await open();
      const title = page.getByTestId("view-title");
      await expect(title).toHaveText(name);
      const hide = page.getByRole("button", { name: "Hide to system tray" });
      const titleBox = (await title.boundingBox())!;
      const hideBox = (await hide.boundingBox())!;
      expect(titleBox.x + titleBox.width, "the title ends before the bar's button").toBeLessThanOrEqual(hideBox.x);
      expect(await page.evaluate(() => document.documentElement.scrollWidth), "nothing scrolls sideways").toBeLessThanOrEqual(size.width);

      await page.getByTestId("action-strip").getByRole("button").first().click();
      const toast = page.getByRole("alert").filter({ hasText: "Install failed" });
      await expect(toast).toContainText("disk full disk full");
      const toastBox = (await toast.boundingBox())!;
      expect(toastBox.y, "the toast stays on screen").toBeGreaterThanOrEqual(0);
      expect(toastBox.height, "the toast is a few lines tall").toBeLessThanOrEqual(160);
      // The title bar's button is still the one under the pointer.
      const under = await page.evaluate(
        ([x, y]) => document.elementFromPoint(x, y)?.closest("button")?.getAttribute("aria-label") ?? null,
        [hideBox.x + hideBox.width / 2, hideBox.y + hideBox.height / 2],
      );
      expect(under).toBe("Hide to system tray");
      await expect(toast.getByRole("button", { name: "Dismiss" })).toBeInViewport();
      await shot(`long-names-${size.width}x${size.height}`);
    });
  }
});
