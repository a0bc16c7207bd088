// The templates and projects tabs of the built page on the real back end,
// the package manager's commands scripted: exporting a template asks the
// shell's real file dialog for a folder, and a project delete that turns
// permanent arms its last button only once the page's clock passes a second.
import { kpmPrefs as prefs, scriptCreateBoot } from "./kpmBoot";
import { expect, test } from "./fixtures";
import type { Harness, Json } from "./harness";

test.use({ harnessOptions: { session: "ada" } });

const projectPath = "/tmp/orvane-e2e/projects/MyAvatar";
const summary = {
  path: projectPath,
  name: "MyAvatar",
  exists: true,
  unityVersion: "6000.5.9f1",
  managed: true,
  needsMigration: false,
  packageCount: 1,
  error: null,
};
const definition = { kpmTemplate: 1, id: "com.example.setup", base: "com.tolmek.template.avatar", kpmDependencies: {}, repositories: [] };
const deleted = (o: Record<string, Json>) => ({
  path: projectPath,
  trash: "Recycle Bin",
  permanent: false,
  needsPermanent: null,
  listError: null,
  ...o,
});

function scriptProjects(harness: Harness) {
  scriptCreateBoot(harness);
  harness.script("kpm_unity", { err: "later" });
  harness.script("accelerator_status", { err: "later" });
  harness.script("kpm_projects", { ok: { projectsDir: prefs.projectsDir, projects: [summary] } });
  harness.script("kpm_templates", {
    ok: {
      packages: [],
      definitions: [{ id: "com.example.setup", path: "/tmp/orvane-e2e/kpm/templates/setup", definition, error: null }],
      warnings: [],
    },
  });
  harness.script("kpm_template_export", { ok: "/tmp/orvane-e2e/out/com.example.setup.kpmtemplate" });
  harness.script("kpm_project", {
    ok: {
      summary,
      editor: { version: "6000.5.9f1", revision: null, installed: "/opt/unity/6000.5.9f1", hubInstallUrl: null },
      packages: [
        { name: "com.tolmek.sdk", displayName: "Tolmek SDK", requested: "^1.0.0", locked: "1.0.0", installed: "1.0.0", repository: null },
      ],
      localPackages: [],
      updates: [],
      repositories: [],
      problems: [],
      warnings: [],
    },
  });
  harness.script("kpm_project_delete_preview", {
    ok: { path: projectPath, name: "MyAvatar", bytes: 1048576, files: 42, unreadable: 0, trash: "Recycle Bin", trashProblem: null },
  });
  harness.script(
    "kpm_project_delete",
    { ok: deleted({ needsPermanent: "the folder is on a drive without a trash" }) },
    { match: { permanent: false } },
  );
  harness.script("kpm_project_delete", { ok: deleted({ permanent: true }) }, { match: { permanent: true } });
}

test("export asks for a folder; a delete that turns permanent arms after one second", async ({ page, open, harness, shot }) => {
  scriptProjects(harness);
  await open();
  await page.getByRole("button", { name: /^Create/ }).click();

  await page.getByRole("button", { name: "Templates", exact: true }).click();
  const card = page.getByTestId("template-card");
  harness.answerDialog({ open: ["/tmp/orvane-e2e/out"] });
  await card.getByRole("button", { name: "Export" }).click();
  const asked = await harness.waitForCall("plugin:dialog|open", {}, { answered: true });
  expect(asked.args).toMatchObject({ options: { directory: true, title: "Export the template to" } });
  const exported = await harness.waitForCall("kpm_template_export", {}, { answered: true });
  expect(exported.args).toEqual({ id: "com.example.setup", outDir: "/tmp/orvane-e2e/out" });
  await expect(page.getByText("Exported to /tmp/orvane-e2e/out/com.example.setup.kpmtemplate")).toBeVisible();

  await page.getByRole("button", { name: "Projects", exact: true }).click();
  await page
    .getByTestId("project-row")
    .getByRole("button", { name: /MyAvatar/ })
    .first()
    .click();
  await expect(page.getByRole("heading", { name: "MyAvatar" })).toBeVisible();
  await shot("create-project-page");
  await page.getByRole("button", { name: "More", exact: true }).click();
  await page.getByRole("menuitem", { name: "Delete project" }).click();
  await page.getByLabel("Project folder name").fill("MyAvatar", { force: true });
  await page.getByRole("button", { name: "Move to Recycle Bin" }).click();
  const dialog = page.getByRole("dialog", { name: "Delete project permanently" });
  await expect(dialog).toContainText("The Recycle Bin cannot take it: the folder is on a drive without a trash");

  // From here the page's timers run on the test's clock.
  await page.clock.install();
  await page.clock.pauseAt(new Date(Date.now() + 60_000));
  // A paused clock holds Playwright's own actionability waits, so the press is dispatched.
  await dialog.getByRole("button", { name: "Continue" }).dispatchEvent("click");
  await expect(dialog.getByRole("button", { name: "Back" })).toBeFocused();
  const final = dialog.getByRole("button", { name: "Delete permanently" });
  await expect(final).toBeDisabled();
  await page.clock.runFor(500);
  await expect(final).toBeDisabled();
  await page.clock.runFor(600);
  await expect(final).toBeEnabled();
  await page.clock.resume();
  await final.click();
  const permanent = await harness.waitForCall("kpm_project_delete", { permanent: true }, { answered: true });
  expect(permanent.args).toEqual({ path: projectPath, confirmName: "MyAvatar", permanent: true });
  await expect(dialog).toBeHidden();
});

test("a project folder named with a right-to-left override reads as the name it has", async ({ page, open, harness }) => {
  scriptCreateBoot(harness);
  harness.script("kpm_unity", { err: "later" });
  harness.script("accelerator_status", { err: "later" });
  harness.script("kpm_templates", { ok: { packages: [], definitions: [], warnings: [] } });
  const name = "\u202ErotidE ytinU\u202C";
  harness.script("kpm_projects", {
    ok: { projectsDir: prefs.projectsDir, projects: [{ ...summary, name, path: `/tmp/orvane-e2e/projects/${name}` }] },
  });
  await open();
  await page.getByRole("button", { name: /^Create/ }).click();
  await page.getByRole("button", { name: "Projects", exact: true }).click();
  const row = page.getByTestId("project-row");
  await expect(row).toContainText("[U+202E]rotidE ytinU[U+202C]/tmp/orvane-e2e/projects/[U+202E]rotidE ytinU[U+202C]");
  expect(await row.evaluate((r) => r.textContent ?? "")).not.toMatch(/[\u202A-\u202E\u2066-\u2069]/);
});
