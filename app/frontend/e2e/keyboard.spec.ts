// Menus, dialogs and the update overlay of the built page from the keyboard,
// on the real back end: menus move with the arrows and close on Escape or
// when the focus leaves, a closed dialog hands the focus back to its opener,
// and the launcher-update overlay lets nothing behind it take the focus.
import { scriptBoot } from "./boot";
import { kpmPrefs, scriptCreateBoot } from "./kpmBoot";
import { expect, test, type Page } from "./fixtures";

test.beforeEach(({ page }) => page.setViewportSize({ width: 1280, height: 720 }));

const focusedText = (page: Page) => page.evaluate(() => document.activeElement?.textContent?.trim() ?? "");

test.describe("signed in", () => {
  test.use({ harnessOptions: { session: "ada" } });

  test("the project row's menu moves with the arrows and Tab, closes on Escape, and its dialog hands the focus back", async ({
    page,
    open,
    harness,
    shot,
  }) => {
    scriptCreateBoot(harness);
    harness.script("kpm_unity", { err: "later" });
    harness.script("accelerator_status", { err: "later" });
    const project = {
      path: "/tmp/orvane-e2e/projects/MyAvatar",
      name: "MyAvatar",
      exists: true,
      unityVersion: "6000.5.9f1",
      managed: true,
      needsMigration: false,
      packageCount: 1,
      error: null,
    };
    harness.script("kpm_projects", { ok: { projectsDir: kpmPrefs.projectsDir, projects: [project] } });
    harness.script("kpm_project_delete_preview", {
      ok: { path: project.path, name: "MyAvatar", bytes: 1048576, files: 42, unreadable: 0, trash: "Recycle Bin", trashProblem: null },
    });
    await open();
    await page.getByRole("button", { name: /^Create/ }).click();
    await page.getByRole("button", { name: "Projects", exact: true }).click();
    const trigger = page.getByRole("button", { name: "More actions for MyAvatar" });
    await trigger.focus();
    await page.keyboard.press("Enter");
    const menu = page.getByRole("menu", { name: "More actions for MyAvatar" });
    await expect(menu.getByRole("menuitem", { name: "Show in folder" })).toBeFocused();
    await page.keyboard.press("ArrowDown");
    await expect(menu.getByRole("menuitem", { name: "Remove from list" })).toBeFocused();
    await page.keyboard.press("Tab");
    await expect(menu.getByRole("menuitem", { name: "Delete project" })).toBeFocused();
    // From the last item the focus wraps round; the menu stays open.
    await page.keyboard.press("ArrowDown");
    await expect(menu.getByRole("menuitem", { name: "Show in folder" })).toBeFocused();
    await shot("project-menu-keyboard-1280x720");
    await page.keyboard.press("Escape");
    await expect(menu).toHaveCount(0);
    await expect(trigger).toBeFocused();

    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("End");
    await expect(menu.getByRole("menuitem", { name: "Delete project" })).toBeFocused();
    await page.keyboard.press("Enter");
    const dialog = page.getByRole("dialog", { name: /Delete/ });
    await expect(dialog).toBeVisible();
    await page.keyboard.press("Escape");
    await expect(dialog).toHaveCount(0);
    await expect(trigger).toBeFocused();
  });

  test("closing the game options dialog returns the focus to its button", async ({ page, open, harness }) => {
    const id = "night-harbor";
    scriptBoot(harness, [{ id, display_name: "Night Harbor", installed_version: "1.0.0" }]);
    harness.script("check_for_updates", { ok: { kind: "up_to_date", version: "1.0.0" } });
    harness.script("running_games", { ok: [] });
    harness.script("get_selected_branch", { ok: "main" });
    harness.script("list_branches", { ok: [] });
    harness.script("launch_profiles", { ok: [{ id: "desktop", name: "Desktop" }] });
    harness.script("get_selected_profile", { ok: "desktop" });
    harness.script("get_launch_options", { ok: { values: { args: [], env: {} }, defaults: { args: [], env: {} }, customized: false } });
    harness.script("dry_run_launch", { err: "later" });
    await open();
    const opener = page.getByRole("button", { name: "Game options" });
    for (const close of ["Escape", "Done"]) {
      await opener.click();
      const dialog = page.getByRole("dialog", { name: "Game options - Night Harbor" });
      await expect(dialog).toBeVisible();
      if (close === "Escape") await page.keyboard.press("Escape");
      else await dialog.getByRole("button", { name: "Done" }).click();
      await expect(dialog).toHaveCount(0);
      await expect(opener, `after ${close}`).toBeFocused();
    }
  });

  test("the launcher-update overlay keeps the focus: Tab and Enter reach nothing behind it", async ({ page, open, harness, shot }) => {
    scriptBoot(harness);
    harness.script("check_self_update", { ok: { available: true, current_version: "0.6.37", latest_version: "0.7.0", ready: true } });
    harness.script("apply_self_update", { ok: null }, { hold: true });
    await open();
    const overlay = page.getByRole("alertdialog", { name: "Updating launcher" });
    await expect(overlay).toBeVisible();
    await expect(overlay).toBeFocused();
    for (let i = 0; i < 4; i++) {
      await page.keyboard.press("Tab");
      await expect(overlay).toBeFocused();
    }
    // Even a control behind it that is handed the focus gives it straight back.
    await page.getByRole("button", { name: "Hide to system tray" }).evaluate((b) => (b as HTMLElement).focus());
    await expect(overlay).toBeFocused();
    await page.keyboard.press("Enter");
    await page.keyboard.press(" ");
    expect(harness.calls().filter((c) => c.cmd === "plugin:window|hide")).toEqual([]);
    await shot("self-update-overlay-1280x720");
    harness.release("apply_self_update");
  });
});

test.describe("signed out", () => {
  test("the sign-in settings popover takes the focus, gives it back on Escape, and closes when the focus leaves it", async ({
    page,
    open,
    harness,
    shot,
  }) => {
    scriptBoot(harness);
    harness.script("check_self_update", { ok: { available: false, ready: false, error: null } });
    await open();
    await expect(page.getByRole("heading", { name: "Sign in to play" })).toBeVisible();
    const gear = page.getByRole("button", { name: "Sign-in settings" });
    await gear.focus();
    await page.keyboard.press("ArrowDown");
    const menu = page.getByRole("dialog", { name: "Sign-in settings" });
    await expect(menu.getByRole("button", { name: "Check for updates" })).toBeFocused();
    await page.keyboard.press("Tab");
    await expect(menu.getByRole("button", { name: "Restart launcher" })).toBeFocused();
    await shot("sign-in-menu-keyboard-1280x720");
    await page.keyboard.press("Escape");
    await expect(menu).toHaveCount(0);
    await expect(gear).toBeFocused();

    await page.keyboard.press("ArrowDown");
    await expect(menu).toBeVisible();
    // Past the last item the focus leaves the popover, and the popover goes.
    await page.keyboard.press("Tab");
    await page.keyboard.press("Tab");
    expect(await focusedText(page)).not.toContain("Restart launcher");
    await expect(menu).toHaveCount(0);
  });

  test("Escape cancels a pending sign-in and gives the focus back to Log in", async ({ page, open, harness }) => {
    scriptBoot(harness);
    harness.script("begin_login", { ok: { url: "http://127.0.0.1:9/v1/auth/login?state=s", opened: true } });
    harness.script("cancel_login", { ok: null });
    await open();
    await page.getByRole("button", { name: "Log in" }).click();
    await expect(page.getByRole("heading", { name: "Finish in your browser" })).toBeVisible();
    await page.keyboard.press("Escape");
    await expect(page.getByRole("heading", { name: "Sign in to play" })).toBeVisible();
    await harness.waitForCall("cancel_login");
    await expect(page.getByRole("button", { name: "Log in" })).toBeFocused();
  });
});
