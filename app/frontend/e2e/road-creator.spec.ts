// The creator's road in the built page on the real back end, nothing
// scripted: repositories added by address and by link, a package with its
// dependency added to a Unity project after approving its publisher, updated
// and removed, an MCK project migrated, and a project made from a template
// package. The repositories serve real archives on 127.0.0.1
// (tests/support/creator_road); the test checks the project folders itself.
import { join } from "node:path";
import { expect, type Page } from "./fixtures";
import { fileList, readJson, type CreatorRoad } from "./creatorRoad";
import { creatorRoadTest } from "./creatorRoadTest";

// Every command the walk makes runs its real body: the road's own, and these.
const test = creatorRoadTest(["kpm_migrate_project", "kpm_create_project", "kpm_add_repository"]).extend<{
  shots: (name: string) => Promise<void>;
}>({
  shots: async ({ page }, use, info) => {
    const taken: string[] = [];
    await use(async (name: string) => {
      const path = join(info.project.outputDir, "road-creator", `${name}.png`);
      await page.screenshot({ path, fullPage: true });
      taken.push(path);
    });
    await info.attach("screenshots", { body: taken.join("\n"), contentType: "text/plain" });
  },
});

// Packages/kpm-manifest.json as the package manager writes it: the listings
// the last install used, what the project asks for, and the lock.
function kpmManifest(road: CreatorRoad, dependencies: Record<string, string>, locked: Record<string, [string, Record<string, string>]>) {
  const lock = Object.entries(locked);
  return {
    kpm: lock.length ? { spec: 1, resolvedAgainst: { [`${road.registry}/kpm.json`]: null } } : { spec: 1 },
    repositories: [],
    dependencies: Object.fromEntries(Object.entries(dependencies).map(([name, version]) => [name, { version }])),
    ...(lock.length ? { locked: Object.fromEntries(lock.map(([name, [version, deps]]) => [name, { version, dependencies: deps }])) } : {}),
  };
}

// A package folder's files: each with the .meta Unity keeps beside every file
// and folder, package.json's included, sorted as fileList sorts.
function withMeta(files: string[]): string[] {
  const all = new Set(["package.json", "package.json.meta"]);
  for (const f of files) {
    all.add(f).add(`${f}.meta`);
    for (let d = f.slice(0, f.lastIndexOf("/")); d; d = d.slice(0, Math.max(0, d.lastIndexOf("/")))) all.add(`${d}.meta`);
  }
  return [...all].sort();
}

// No change on the road leaves a warning behind.
const noWarnings = (page: Page) => expect(page.getByText(/^\d+ warnings?$/)).toHaveCount(0);

// Waits that span a listing fetch or an install.
const slow = { timeout: 30_000 };

const tool = "com.roadworks.tool";
const dependency = "com.roadworks.base";
const other = "com.roadworks.other";

test("a creator's road through repositories, packages, migration and templates", async ({ page, open, harness, road, shots }) => {
  test.setTimeout(150_000);
  const unity = road.unityProject;
  const mck = road.mckProject;
  const created = join(road.newProjects, "RoadNew");
  const packagesOf = (project: string) => join(project, "Packages");

  const ready = await harness.command("kpm_set_prefs", { update: { setupComplete: true, projectsDir: road.newProjects } });
  expect(ready).toHaveProperty("ok");

  await test.step("the Create frame and the repositories, typed in and from a link", async () => {
    await open();
    await page.getByRole("button", { name: /^Create/ }).click();
    await expect(page.getByRole("navigation", { name: "Create sections" })).toBeVisible();
    await page.getByRole("button", { name: "Repositories", exact: true }).click();
    await expect(page.getByTestId("repository").filter({ hasText: road.registry })).toContainText("Built in");

    await page.getByRole("button", { name: "Add repository" }).click();
    const typed = page.getByRole("dialog", { name: "Add a repository" });
    await typed.getByRole("textbox", { name: "Listing URL" }).fill(road.typed);
    await typed.getByRole("checkbox", { name: "I trust packages from this repository" }).click();
    await typed.getByRole("button", { name: "Add repository" }).click();
    await expect(typed).toBeHidden();
    await expect(page.getByTestId("repository").filter({ hasText: road.typed })).toContainText("Trusted", slow);

    await harness.waitForCall("plugin:event|listen", { event: "kpm-deep-link" }, { answered: true });
    harness.deliverLink(`k-launcher://kpm/addRepo?url=${encodeURIComponent(road.linked)}`);
    const linked = page.getByRole("dialog", { name: "Add a repository" });
    await expect(linked.getByRole("textbox", { name: "Listing URL" })).toHaveValue(road.linked);
    await linked.getByRole("checkbox", { name: "I trust packages from this repository" }).click();
    await linked.getByRole("button", { name: "Add repository" }).click();
    await expect(linked).toBeHidden();
    const rows = page.getByTestId("repository");
    await expect(rows.filter({ hasText: road.linked })).toContainText("1 package", slow);
    await expect(rows).toHaveCount(3);
    await shots("1-repositories");
  });

  await test.step("the Unity project: a package with its dependency, after approving its publisher", async () => {
    await page.getByRole("button", { name: "Projects", exact: true }).click();
    harness.answerDialog({ open: [unity] });
    await page.getByRole("button", { name: "Add existing project" }).click();
    await expect(page.getByRole("heading", { name: "RoadAvatar" })).toBeVisible();
    await expect(page.getByText("No KPM packages")).toBeVisible();

    await page.getByRole("button", { name: "Add package" }).click();
    const picker = page.getByRole("dialog", { name: "Add a package" });
    await expect(picker.getByRole("button", { name: /Road Tool/ })).toBeVisible(slow);
    await picker.getByRole("button", { name: /Road Tool/ }).click();
    await picker.getByRole("button", { name: "Add Road Tool" }).click();
    const approval = page.getByRole("dialog", { name: "Allow packages from a new source?" });
    await expect(approval).toContainText("Every community package from the publisher", slow);
    await expect(approval).toContainText("Road Works (pub-road)");
    await shots("2-approval");
    await approval.getByRole("button", { name: "Allow and continue" }).click();
    await expect(page.getByText(`Installed ${tool} 1.0.0, ${dependency} 1.0.0`)).toBeVisible(slow);
    const rows = page.getByTestId("package-row");
    await expect(rows).toHaveCount(2);
    await expect(rows.filter({ hasText: dependency })).toContainText("dependency");
    await noWarnings(page);
    await shots("2-package-added");

    expect(fileList(join(packagesOf(unity), tool))).toEqual(withMeta(["Runtime/Tool.cs"]));
    expect(fileList(join(packagesOf(unity), dependency))).toEqual(withMeta(["Runtime/Base.cs"]));
    expect(readJson(join(packagesOf(unity), "kpm-manifest.json"))).toEqual(
      kpmManifest(road, { [tool]: "^1.0.0" }, { [tool]: ["1.0.0", { [dependency]: "1.0.0" }], [dependency]: ["1.0.0", {}] }),
    );
  });

  await test.step("the package updated to its newer version, then removed", async () => {
    await road.publishUpdate();
    await page.getByRole("button", { name: "Check for updates" }).click();
    const row = page.getByTestId("package-row").filter({ hasText: tool });
    const update = row.getByTestId("update").getByRole("button", { name: "1.1.0" });
    await expect(update).toBeVisible(slow);
    await update.click();
    await expect(page.getByText(`Installed ${tool} 1.1.0`)).toBeVisible(slow);
    await expect(row).toContainText("1.1.0");
    expect(fileList(join(packagesOf(unity), tool))).toEqual(withMeta(["Runtime/Tool.cs", "Runtime/ToolExtras.cs"]));
    expect(readJson(join(packagesOf(unity), "kpm-manifest.json"))).toEqual(
      kpmManifest(road, { [tool]: "^1.0.0" }, { [tool]: ["1.1.0", { [dependency]: "1.0.0" }], [dependency]: ["1.0.0", {}] }),
    );
    await noWarnings(page);
    await shots("3-package-updated");

    await page.getByRole("button", { name: `Remove ${tool}` }).click();
    await expect(page.getByText("No KPM packages")).toBeVisible(slow);
    await shots("3-package-removed");
    expect(fileList(packagesOf(unity))).toEqual(["kpm-manifest.json"]);
    expect(readJson(join(packagesOf(unity), "kpm-manifest.json"))).toEqual(kpmManifest(road, {}, {}));
  });

  await test.step("the MCK project migrated: the Marrow package stays with MCK", async () => {
    await page.getByRole("button", { name: "Projects", exact: true }).click();
    harness.answerDialog({ open: [mck] });
    await page.getByRole("button", { name: "Add existing project" }).click();
    const dialog = page.getByRole("dialog", { name: "Migrate RoadWorld" });
    await expect(page.getByTestId("project-row").filter({ hasText: "RoadWorld" })).toContainText("MCK project");
    await dialog.getByRole("button", { name: "Migrate" }).click();
    await expect(dialog).toContainText(`Moved to KPM: ${other}`, slow);
    await expect(dialog).toContainText("Left for MCK: com.marrow.core");
    await expect(dialog).toContainText(`Installed ${other} 1.0.0`);
    await noWarnings(page);
    await shots("4-migrated");
    await dialog.getByRole("button", { name: "Open project" }).click();
    await expect(page.getByRole("heading", { name: "RoadWorld" })).toBeVisible();
    await expect(page.getByTestId("package-row")).toHaveCount(1);

    expect(fileList(join(packagesOf(mck), other))).toEqual(withMeta(["Runtime/Other.cs"]));
    expect(readJson(join(packagesOf(mck), "mpm-manifest.json"))).toEqual({
      dependencies: { "com.marrow.core": { version: "1.0.0" } },
      locked: {},
    });
    expect(readJson(join(packagesOf(mck), "kpm-manifest.json"))).toEqual(
      kpmManifest(road, { [other]: "^1.0.0" }, { [other]: ["1.0.0", {}] }),
    );
  });

  await test.step("a new project from the template package", async () => {
    await page.getByRole("button", { name: "Templates", exact: true }).click();
    const listed = page.getByRole("listitem").filter({ hasText: "com.roadworks.template" });
    await listed.getByRole("button", { name: "New project" }).click();
    const dialog = page.getByRole("dialog", { name: "New project" });
    await expect(dialog.getByRole("radio", { checked: true })).toHaveValue("com.roadworks.template");
    await dialog.getByRole("textbox", { name: "Project name" }).fill("RoadNew");
    await expect(dialog.getByRole("textbox", { name: "Location" })).toHaveValue(road.newProjects);
    await dialog.getByRole("button", { name: "Create" }).click();
    const done = page.getByRole("dialog", { name: "Project created" });
    await expect(done).toContainText(`Installed ${tool} 1.1.0, ${dependency} 1.0.0.`, slow);
    await noWarnings(page);
    await shots("5-project-created");
    await done.getByRole("button", { name: "Open project" }).click();
    await expect(page.getByRole("heading", { name: "RoadNew" })).toBeVisible(slow);
    await expect(page.getByTestId("package-row")).toHaveCount(2);
    await shots("5-new-project");

    expect(fileList(created)).toEqual(
      [
        "Assets/Scenes.meta",
        "Assets/Scenes/Start.unity",
        "Assets/Scenes/Start.unity.meta",
        ...withMeta(["Runtime/Base.cs"]).map((f) => `Packages/${dependency}/${f}`),
        ...withMeta(["Runtime/Tool.cs", "Runtime/ToolExtras.cs"]).map((f) => `Packages/${tool}/${f}`),
        "Packages/kpm-manifest.json",
        "Packages/manifest.json",
        "ProjectSettings/ProjectVersion.txt",
      ].sort(),
    );
    expect(readJson(join(created, "Packages/kpm-manifest.json"))).toEqual(
      kpmManifest(road, { [tool]: "^1.0.0" }, { [tool]: ["1.1.0", { [dependency]: "1.0.0" }], [dependency]: ["1.0.0", {}] }),
    );
  });

  // No command on the road went without its real body.
  const unanswered = harness.calls().filter((c) => JSON.stringify(c.answer ?? "").includes("neither real nor scripted"));
  expect(unanswered.map((c) => c.cmd)).toEqual([]);
});
