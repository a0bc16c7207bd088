// The Create area of the built page on the real back end, the package
// manager's commands scripted: a package-manager link delivered to the shell
// goes through the real router and kpm_take_link to the add-repository
// dialog, and the repositories page trusts and withdraws trust.
import { kpmPrefs as prefs, scriptCreateBoot } from "./kpmBoot";
import { expect, test } from "./fixtures";
import type { Harness, Json } from "./harness";

test.use({ harnessOptions: { session: "ada" } });

const listing = "https://packages.example.com/packages/index.json";
const repository = (url: string, o: Record<string, Json> = {}) => ({
  url,
  name: null,
  id: null,
  builtIn: false,
  headers: [],
  approved: false,
  packageCount: 2,
  fromCache: false,
  ...o,
});
const registry = repository("https://registry.orvane.test/index.json", {
  name: "Orvane registry",
  builtIn: true,
  approved: true,
  packageCount: 1,
});

function scriptCreate(harness: Harness, repositories: Json[]) {
  scriptCreateBoot(harness);
  harness.script("kpm_repositories", { ok: repositories });
  harness.script("kpm_projects", { ok: { projectsDir: prefs.projectsDir, projects: [] } });
  harness.script("kpm_set_repository_approved", { ok: null });
}

test("an addRepo link opens the add-repository dialog on the Repositories tab", async ({ page, open, harness, shot }) => {
  scriptCreate(harness, [registry]);
  await open();
  await expect(page.getByRole("navigation", { name: "Sidebar" })).toBeVisible();
  await harness.waitForCall("plugin:event|listen", { event: "kpm-deep-link" }, { answered: true });

  harness.deliverLink(`k-launcher://kpm/addRepo?url=${encodeURIComponent(listing)}&headerNames=X-Token,X-Org`);
  const dialog = page.getByRole("dialog", { name: "Add a repository" });
  await expect(dialog).toBeVisible();
  // The link went the real road: the router announced it and kpm_take_link answered it.
  const taken = await harness.waitForCall("kpm_take_link", {}, { answered: true });
  const answers = harness
    .calls()
    .filter((c) => c.cmd === "kpm_take_link")
    .map((c) => c.answer);
  expect(answers).toContainEqual({ ok: { kind: "addRepo", url: listing, headerNames: ["X-Token", "X-Org"] } });
  expect(taken.args).toEqual({});
  expect(harness.events().map((e) => e.event)).toContain("kpm-deep-link");

  await expect(page.locator("main")).toHaveAttribute("data-view", "create");
  await expect(page.getByRole("button", { name: "Repositories", exact: true, includeHidden: true })).toHaveAttribute(
    "aria-current",
    "page",
  );
  const url = dialog.getByRole("textbox", { name: "Listing URL" });
  await expect(url).toHaveValue(listing);
  await expect(url).toHaveAttribute("readonly", "");
  await expect(dialog.getByText("This link came from a web page; check the address before you add it.")).toBeVisible();
  const names = dialog.getByRole("textbox", { name: "Header name" });
  await expect(names).toHaveCount(2);
  await expect(names.nth(0)).toHaveValue("X-Token");
  await expect(names.nth(1)).toHaveValue("X-Org");
  await expect(names.nth(0)).toHaveAttribute("readonly", "");
  await expect(dialog.getByRole("button", { name: "Remove header" })).toHaveCount(0);
  await expect(dialog.getByLabel("Value").nth(0)).toBeFocused();
  await expect(dialog.getByRole("button", { name: "Add repository" })).toBeDisabled();
  await shot("create-add-repository-from-link");
});

test("on the repositories page Trust asks first and Withdraw trust acts at once", async ({ page, open, harness }) => {
  const far = "https://far.example/index.json";
  scriptCreate(harness, [registry, repository(far)]);
  await open();
  await page.getByRole("button", { name: /^Create/ }).click();
  await page.getByRole("button", { name: "Repositories", exact: true }).click();
  const row = page.getByTestId("repository").filter({ hasText: far });
  await expect(row).toContainText("Not trusted");

  await row.getByRole("button", { name: "Trust", exact: true }).click();
  const confirm = page.getByRole("dialog", { name: "Trust this repository?" });
  await expect(confirm).toContainText(`Packages from ${far} run their Editor scripts`);
  expect(harness.calls().some((c) => c.cmd === "kpm_set_repository_approved")).toBe(false);
  harness.script("kpm_repositories", { ok: [registry, repository(far, { approved: true })] });
  await confirm.getByRole("button", { name: "Trust repository" }).click();
  await expect(confirm).toBeHidden();
  const trusted = await harness.waitForCall("kpm_set_repository_approved", {}, { answered: true });
  expect(trusted.args).toEqual({ url: far, approved: true });
  await expect(row).toContainText("Trusted");

  await row.getByRole("button", { name: "Withdraw trust" }).click();
  const withdrawn = await harness.waitForCall("kpm_set_repository_approved", { approved: false });
  expect(withdrawn.args).toEqual({ url: far, approved: false });
  await expect(page.getByRole("dialog")).toHaveCount(0);
});

test("a repository without a name is shown by its address once; a named one by its name and address", async ({ page, open, harness }) => {
  const far = "https://far.example/index.json";
  scriptCreate(harness, [registry, repository(far)]);
  await open();
  await page.getByRole("button", { name: /^Create/ }).click();
  await page.getByRole("button", { name: "Repositories", exact: true }).click();
  const unnamed = page.getByTestId("repository").filter({ hasText: far });
  await expect(unnamed.getByText(far, { exact: true })).toHaveCount(1);
  const named = page.getByTestId("repository").filter({ hasText: "Orvane registry" });
  await expect(named.getByText(registry.url, { exact: true })).toHaveCount(1);
});

test("the add-repository dialog drops its refusal once the address changes", async ({ page, open, harness }) => {
  scriptCreate(harness, [registry]);
  harness.script("kpm_add_repository", { err: "HTTP 404: Not Found" });
  await open();
  await page.getByRole("button", { name: /^Create/ }).click();
  await page.getByRole("button", { name: "Repositories", exact: true }).click();
  await page.getByRole("button", { name: "Add repository" }).first().click();
  const dialog = page.getByRole("dialog", { name: "Add a repository" });
  const field = dialog.getByRole("textbox", { name: "Listing URL" });
  await field.fill("https://packages.example.com/packages/indx.json");
  await dialog.getByRole("checkbox", { name: "I trust packages from this repository" }).click();
  await dialog.getByRole("button", { name: "Add repository" }).click();
  const refusal = dialog.getByText("Could not add the repository");
  await expect(refusal).toBeVisible();
  await expect(dialog.getByText("HTTP 404: Not Found")).toBeVisible();
  await field.fill(listing);
  await expect(refusal).toHaveCount(0);
  await expect(dialog.getByText("HTTP 404: Not Found")).toHaveCount(0);
});
