// The Create area's defaults and disabled buttons on the real back end,
// nothing scripted: New project on a registry that lists a template but none
// of the official ones, the add-repository dialog's trust box, and a project
// page on a machine with neither the project's Unity nor Unity Hub. Each
// screen is checked by axe-core too.
import { AxeBuilder } from "@axe-core/playwright";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { expect, type Page } from "./fixtures";
import type { CreatorRoad } from "./creatorRoad";
import { creatorRoadTest } from "./creatorRoadTest";
import type { Harness } from "./harness";

const test = creatorRoadTest(["kpm_open_in_unity", "kpm_create_project", "kpm_add_repository"]).extend<{
  shot: (name: string) => Promise<void>;
}>({
  shot: async ({ page }, use, info) => {
    await use(async (name: string) => {
      await page.screenshot({ path: join(info.project.outputDir, "create-rules", `${name}.png`) });
    });
  },
});

const slow = { timeout: 30_000 };

// Critical, serious and moderate violations, one line each.
async function violations(page: Page): Promise<string[]> {
  const results = await new AxeBuilder({ page }).analyze();
  return results.violations
    .filter((v) => v.impact === "critical" || v.impact === "serious" || v.impact === "moderate")
    .flatMap((v) => v.nodes.map((n) => `${v.impact} ${v.id}: ${n.target.join(" ")}`));
}

// The text of what a control's aria-describedby names.
const description = (page: Page, name: string) =>
  page
    .getByRole("button", { name, exact: true })
    .evaluate((b) => document.getElementById(b.getAttribute("aria-describedby") ?? "")?.textContent ?? null);

async function openCreate(page: Page, open: () => Promise<void>, harness: Harness, road: CreatorRoad) {
  expect(await harness.command("kpm_set_prefs", { update: { setupComplete: true, projectsDir: road.newProjects } })).toHaveProperty("ok");
  await open();
  await page.getByRole("button", { name: /^Create/ }).click();
  await expect(page.getByRole("navigation", { name: "Create sections" })).toBeVisible();
}

test("New project starts on the template the registry lists, and Create with the defaults makes the project", async ({
  page,
  open,
  harness,
  road,
  shot,
}) => {
  test.setTimeout(90_000);
  await openCreate(page, open, harness, road);
  await page.getByRole("button", { name: "Projects", exact: true }).click();
  await page.getByRole("button", { name: "New project" }).click();
  const dialog = page.getByRole("dialog", { name: "New project" });
  await expect(dialog.getByRole("radio", { checked: true })).toHaveValue("com.roadworks.starter", slow);
  for (const official of ["com.tolmek.template.avatar", "com.tolmek.template.world"])
    await expect(dialog.locator(`input[value="${official}"]`)).toBeDisabled();
  await dialog.getByRole("textbox", { name: "Project name" }).fill("Defaults");
  expect(await violations(page)).toEqual([]);
  await shot("new-project-defaults");
  await dialog.getByRole("button", { name: "Create" }).click();

  const approval = page.getByRole("dialog", { name: "Allow packages from a new source?" });
  const done = page.getByRole("dialog", { name: "Project created" });
  await expect(approval.or(done)).toBeVisible(slow);
  if (await approval.isVisible()) await approval.getByRole("button", { name: "Allow and continue" }).click();
  await expect(done).toContainText("Created from com.roadworks.starter 1.0.0", slow);
  expect(existsSync(join(road.newProjects, "Defaults", "Packages", "kpm-manifest.json"))).toBe(true);
});

test("Add repository says why it is off until the trust box is ticked, typed in and from a link", async ({
  page,
  open,
  harness,
  road,
  shot,
}) => {
  const trust = "Tick “I trust packages from this repository” to add it.";
  await openCreate(page, open, harness, road);
  await page.getByRole("button", { name: "Repositories", exact: true }).click();
  await page.getByRole("button", { name: "Add repository" }).click();
  const typed = page.getByRole("dialog", { name: "Add a repository" });
  expect(await description(page, "Add repository")).toBe("Enter the repository's listing URL.");
  await typed.getByRole("textbox", { name: "Listing URL" }).fill(road.typed);
  await expect(typed.getByRole("button", { name: "Add repository" })).toBeDisabled();
  expect(await description(page, "Add repository")).toBe(trust);
  await expect(typed.getByText(trust)).toBeVisible();
  expect(await violations(page)).toEqual([]);
  await shot("add-repository-typed");
  await typed.getByRole("button", { name: "Cancel" }).click();

  await harness.waitForCall("plugin:event|listen", { event: "kpm-deep-link" }, { answered: true });
  harness.deliverLink(`k-launcher://kpm/addRepo?url=${encodeURIComponent(road.linked)}`);
  const linked = page.getByRole("dialog", { name: "Add a repository" });
  await expect(linked.getByRole("textbox", { name: "Listing URL" })).toHaveValue(road.linked);
  expect(await description(page, "Add repository")).toBe(trust);
  await linked.getByRole("checkbox", { name: "I trust packages from this repository" }).click();
  await expect(linked.getByRole("button", { name: "Add repository" })).toBeEnabled();
  expect(await description(page, "Add repository")).toBeNull();
  await shot("add-repository-linked-ticked");
});

test("a project whose Unity is not here keeps Open in Unity off, says why, and without Unity Hub offers to get it", async ({
  page,
  open,
  harness,
  road,
  shot,
}) => {
  await openCreate(page, open, harness, road);
  await page.getByRole("button", { name: "Projects", exact: true }).click();
  harness.answerDialog({ open: [road.unityProject] });
  await page.getByRole("button", { name: "Add existing project" }).click();
  await expect(page.getByRole("heading", { name: "RoadAvatar" })).toBeVisible(slow);
  const openInUnity = page.getByRole("button", { name: "Open in Unity", exact: true });
  await expect(openInUnity).toBeDisabled();
  await expect.poll(() => description(page, "Open in Unity"), slow).toContain("Unity Hub, which installs it, is not installed either.");
  expect(await description(page, "Open in Unity")).toContain("Unity 2022.3.22f1 is not installed yet.");
  await expect(page.getByRole("button", { name: "Get Unity Hub" })).toBeVisible();
  expect(await violations(page)).toEqual([]);
  await shot("project-page-no-editor");

  await page.getByRole("button", { name: "Back" }).click();
  await page.getByTestId("project-row").filter({ hasText: "RoadAvatar" }).getByRole("button", { name: "Open in Unity" }).click();
  await expect(page.getByText("Get Unity Hub on the Unity tab, then install Unity 2022.3.22f1 with it.", { exact: false })).toBeVisible();
  await shot("projects-open-in-unity-advice");
});
