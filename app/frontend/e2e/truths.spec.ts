// What the page says stays true while facts arrive and change: a library or
// profile on its way shows as loading, the Create area's first-run setup
// ticks only what is done and offers the template a listing holds, and the
// settings tabs and project rows say what they mean.
import { scriptBoot } from "./boot";
import { expect, test } from "./fixtures";
import { kpmPrefs } from "./kpmBoot";

test.use({ harnessOptions: { session: "ada" } });

test("while the library and the profile are on their way, the page says so and names the signed-in user", async ({
  page,
  open,
  harness,
}) => {
  // Queued before the boot's own answers, so these are the first.
  harness.script("get_library", { ok: [] }, { hold: true });
  harness.script("fetch_profile", { ok: { id: "u1", name: "Ada", username: "ada", picture: null, has_access: true } }, { hold: true });
  scriptBoot(harness);
  await open();
  const sidebar = page.getByRole("navigation", { name: "Sidebar" });
  await expect(page.getByRole("status").filter({ hasText: "Loading your library…" })).toBeVisible();
  await expect(page.getByText("No games in your library yet.")).toHaveCount(0);
  const profile = sidebar.getByRole("button", { name: /^Profile/ });
  await expect(profile).toContainText("ada");
  await expect(profile).not.toContainText("Profile");
  harness.release("fetch_profile");
  harness.release("get_library");
  await expect(page.getByText("No games in your library yet.")).toBeVisible();
  await expect(profile).toContainText("Ada");
});

test("the first-run setup ticks only done steps, says what it finds, and offers the listed template", async ({ page, open, harness }) => {
  scriptBoot(harness);
  harness.script("kpm_prefs", { ok: { ...kpmPrefs, setupComplete: false } });
  harness.script("kpm_unity", { ok: { hub: { installed: false, location: null, downloadUrl: "https://unity.example/hub" }, editors: [] } });
  const listed = {
    name: "com.roadworks.template",
    displayName: "Road Template",
    description: null,
    version: "1.0.0",
    versions: ["1.0.0"],
    origin: "third-party",
    repository: "http://127.0.0.1:9/typed/index.json",
    repositoryName: "typed",
    publisher: null,
    unity: "2022.3",
    isTemplate: true,
  };
  harness.script("kpm_templates", { ok: { packages: [listed], definitions: [], warnings: [] } });
  harness.script("kpm_required_editor", { ok: null });
  harness.script("kpm_required_modules", { ok: [] });
  harness.script("accelerator_status", { err: "the Accelerator is not set up on this machine" });
  await open();
  await page
    .getByRole("navigation", { name: "Sidebar" })
    .getByRole("button", { name: /^Create/ })
    .click();
  await expect(page.getByRole("heading", { name: "Set up for creating" })).toBeVisible();
  const steps = page.getByRole("list", { name: "Setup steps" });
  await page.getByRole("button", { name: "Continue", exact: true }).click();
  await page.getByRole("button", { name: "Continue anyway" }).click();
  // Step 3: Unity Hub was passed, not installed: no tick on it.
  await expect(steps.getByRole("button", { name: "Unity Hub" })).toHaveText("2Unity Hub");
  await expect(steps.getByRole("button", { name: "Sign in" }).locator("svg")).toHaveCount(1);
  await expect(page.getByText("The template names no Unity version. No Unity editor is installed yet.")).toBeVisible();
  await page.getByRole("button", { name: "Continue", exact: true }).click();
  await page.getByRole("button", { name: "Continue", exact: true }).click();
  await expect(steps.getByRole("button", { name: "Unity editor" })).toHaveText("3Unity editor");
  // The listed template is the one chosen; none that no listing holds is offered.
  const group = page.getByRole("radiogroup");
  await expect(group.getByRole("radio", { name: /Road Template/ })).toBeChecked();
  await expect(group.getByRole("radio")).toHaveCount(1);
  await harness.waitForCall("kpm_required_editor", { template: "com.roadworks.template" });
  // Shown is not chosen: the template step is ticked once Continue takes it.
  await expect(steps.getByRole("button", { name: "Template" })).toHaveText("5Template");
  await page.getByRole("button", { name: "Continue", exact: true }).click();
  await expect(steps.getByRole("button", { name: "Template" }).locator("svg")).toHaveCount(1);
  await expect(page.getByText("From com.roadworks.template.")).toBeVisible();
});

test("a settings tab opens at its top, and a project with one package says package", async ({ page, open, harness }) => {
  scriptBoot(harness);
  harness.script("kpm_prefs", { ok: kpmPrefs });
  harness.script("kpm_projects", {
    ok: {
      projectsDir: kpmPrefs.projectsDir,
      projects: [
        {
          path: "/tmp/orvane-e2e/projects/One",
          name: "One",
          exists: true,
          unityVersion: null,
          managed: true,
          needsMigration: false,
          packageCount: 1,
          error: null,
        },
      ],
    },
  });
  await page.setViewportSize({ width: 1024, height: 640 });
  await open();
  const sidebar = page.getByRole("navigation", { name: "Sidebar" });
  await sidebar.getByRole("button", { name: /^Settings/ }).click();
  const scroller = page.locator("[data-section]").locator("..");
  await scroller.evaluate((el) => (el.scrollTop = el.scrollHeight));
  expect(await scroller.evaluate((el) => el.scrollTop)).toBeGreaterThan(0);
  await page.getByRole("navigation", { name: "Settings sections" }).getByRole("button", { name: "About" }).click();
  await expect(page.locator("[data-section]")).toHaveAttribute("data-section", "about");
  expect(await scroller.evaluate((el) => el.scrollTop)).toBe(0);

  await sidebar.getByRole("button", { name: /^Create/ }).click();
  await page.getByRole("button", { name: "Projects", exact: true }).click();
  await expect(page.getByTestId("project-row")).toContainText("1 package");
  await expect(page.getByTestId("project-row")).not.toContainText("1 packages");
});
