// The Create area's rows with names of 10,000 characters, spaced and
// unbroken, on the real back end: each name is cut on screen before its
// row's buttons and kept whole in the page and its tooltip, the repository
// dropdown keeps a bounded width, and nothing scrolls sideways.
import { kpmPrefs as prefs, scriptCreateBoot } from "./kpmBoot";
import { expect, test, type Page } from "./fixtures";
import type { Harness } from "./harness";
import { drawnText, overlaps, sidewaysScrollers } from "./layoutProbes";

test.use({ harnessOptions: { session: "ada" } });

const LENGTH = 10_000;
const unbroken = (stem: string) => stem.repeat(Math.ceil(LENGTH / stem.length)).slice(0, LENGTH);
const spaced = (stem: string) =>
  `${stem} `
    .repeat(Math.ceil(LENGTH / (stem.length + 1)))
    .slice(0, LENGTH)
    .trim();

const names = {
  displayName: spaced("Night Harbor"),
  packageId: `com.${unbroken("harbor")}`,
  description: unbroken("Describes"),
  repositoryName: unbroken("Repository"),
  repositoryUrl: `https://${unbroken("r")}.example/index.json`,
  header: `X-${unbroken("Header")}`,
  templateId: `com.${unbroken("template")}`,
  templateError: unbroken("Unreadable"),
  projectName: unbroken("Project"),
  projectPath: `/tmp/orvane-e2e/projects/${unbroken("p")}`,
  projectError: unbroken("Failed"),
};

const repository = {
  url: names.repositoryUrl,
  name: names.repositoryName,
  id: null,
  builtIn: false,
  headers: [{ name: names.header, stored: false }],
  approved: false,
  packageCount: 2,
  fromCache: false,
};
const listed = (isTemplate: boolean) => ({
  name: `${names.packageId}${isTemplate ? "t" : "p"}`,
  displayName: names.displayName,
  description: names.description,
  version: "1.0.0",
  versions: ["1.0.0"],
  origin: "third-party",
  repository: names.repositoryUrl,
  repositoryName: names.repositoryName,
  publisher: names.repositoryName,
  unity: "6000.5.9f1",
  isTemplate,
  kpmType: isTemplate ? "template" : "package",
  approved: false,
});

function scriptCreate(harness: Harness) {
  scriptCreateBoot(harness);
  harness.script("kpm_unity", { err: "later" });
  harness.script("accelerator_status", { err: "later" });
  harness.script("kpm_repositories", { ok: [repository] });
  harness.script("kpm_browse", { ok: { packages: [listed(false), listed(true)], repositories: [repository], warnings: [] } });
  harness.script("kpm_templates", {
    ok: {
      packages: [listed(true)],
      definitions: [
        {
          id: names.templateId,
          path: "/tmp/orvane-e2e/kpm/templates/long",
          definition: { kpmTemplate: 1, id: names.templateId, displayName: names.displayName, base: names.packageId, kpmDependencies: {} },
          error: null,
        },
        { id: `${names.templateId}x`, path: "/tmp/orvane-e2e/kpm/templates/broken", definition: null, error: names.templateError },
      ],
      warnings: [],
    },
  });
  harness.script("kpm_projects", {
    ok: {
      projectsDir: prefs.projectsDir,
      projects: [
        {
          path: names.projectPath,
          name: names.projectName,
          exists: true,
          unityVersion: "6000.5.9f1",
          managed: true,
          needsMigration: false,
          packageCount: 1,
          error: names.projectError,
        },
      ],
    },
  });
}

// Each text is drawn inside its row, shares no pixel with the row's
// buttons, fits a line or two, and is whole in the page and its tooltip.
async function expectCut(page: Page, testId: string, texts: string[], buttons: (string | RegExp)[]) {
  const rows = page.getByTestId(testId);
  await expect(rows.first()).toBeVisible();
  let buttonsSeen = 0;
  for (let r = 0; r < (await rows.count()); r++) {
    const row = rows.nth(r);
    const rowBox = (await row.boundingBox())!;
    const boxes = [];
    for (const name of buttons) {
      const button = row.getByRole("button", { name, exact: true });
      if ((await button.count()) > 0) boxes.push({ name: String(name).slice(0, 40), box: (await button.boundingBox())! });
    }
    buttonsSeen += boxes.length;
    for (const text of texts) {
      const drawn = await drawnText(row, text);
      if (!drawn.whole) continue;
      const what = `${testId} ${r}: ${text.slice(0, 24)}…`;
      expect(drawn.right, `${what} ends inside its row`).toBeLessThanOrEqual(rowBox.x + rowBox.width);
      expect(drawn.bottom - drawn.top, `${what} is cut to a line or two`).toBeLessThanOrEqual(48);
      for (const { name, box } of boxes) expect(overlaps(drawn, box), `${what} runs under ${name}`).toBe(false);
      expect(drawn.tooltip, `${what} keeps its whole text in its tooltip`).toBe(text);
    }
  }
  expect(buttonsSeen, `the ${testId} rows have their buttons`).toBeGreaterThan(0);
}

for (const size of [
  { width: 1280, height: 720 },
  { width: 1100, height: 720 },
]) {
  test(`at ${size.width}x${size.height} the Create rows cut names of 10,000 characters before their buttons`, async ({
    page,
    open,
    harness,
    shot,
  }) => {
    test.setTimeout(60_000);
    await page.setViewportSize(size);
    scriptCreate(harness);
    await open();
    await page.getByRole("button", { name: /^Create/ }).click();
    const tab = (name: string) => page.getByRole("navigation", { name: "Create sections" }).getByRole("button", { name, exact: true });

    await expect(page.getByTestId("project-row")).toBeVisible();
    await expectCut(page, "project-row", [names.projectName, names.projectPath, names.projectError], ["Open in Unity", /^More actions/]);
    expect(await sidewaysScrollers(page), "projects").toEqual([]);

    await tab("Templates").click();
    await expectCut(
      page,
      "template-card",
      [names.displayName, names.templateError, `${names.templateId}x`],
      ["New project", "Edit", "Export", "Publish to the registry", "Delete"],
    );
    await expectCut(page, "template-package", [names.displayName, `${names.packageId}t`, names.description], ["New project"]);
    expect(await sidewaysScrollers(page), "templates").toEqual([]);

    await tab("Packages").click();
    await expectCut(
      page,
      "package",
      [names.displayName, `${names.packageId}p`, `${names.packageId}t`, names.description],
      ["Add to project"],
    );
    const dropdown = page.getByRole("combobox", { name: "Repository" });
    const dropdownBox = (await dropdown.boundingBox())!;
    expect(dropdownBox.width, "the repository dropdown keeps a bounded width").toBeLessThanOrEqual(320);
    const search = (await page.getByRole("textbox", { name: "Search packages" }).boundingBox())!;
    expect(search.width, "the search field keeps its room").toBeGreaterThanOrEqual(220);
    await dropdown.selectOption(names.repositoryUrl);
    await expect(dropdown).toHaveValue(names.repositoryUrl);
    expect((await dropdown.boundingBox())!.width).toBeLessThanOrEqual(320);
    expect(await sidewaysScrollers(page), "packages").toEqual([]);
    await shot(`create-long-packages-${size.width}x${size.height}`);

    await tab("Repositories").click();
    await expectCut(page, "repository", [names.repositoryName, names.repositoryUrl], ["Trust", `Remove ${names.repositoryName}`]);
    // A header's chip keeps its own tooltip (whether a value is stored); its name is cut inside the row.
    const row = page.getByTestId("repository");
    const header = await drawnText(row, names.header);
    expect(header.whole, "the header's name is whole in the page").toBe(true);
    expect(header.right).toBeLessThanOrEqual((await row.boundingBox())!.x + (await row.boundingBox())!.width);
    await expect(row.getByTestId("repository-header")).toContainText("(missing)");
    expect(await sidewaysScrollers(page), "repositories").toEqual([]);
    await shot(`create-long-repositories-${size.width}x${size.height}`);
  });
}
