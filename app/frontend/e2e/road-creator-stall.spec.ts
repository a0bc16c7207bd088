// A package added while the registry is paused, in the built page on the real
// back end: the wait is said with its time within seconds, Cancel ends the job
// and leaves the project as it was, and once the registry answers again the
// same add goes through.
import { existsSync } from "node:fs";
import { join } from "node:path";
import { expect } from "./fixtures";
import { fileList } from "./creatorRoad";
import { creatorRoadTest } from "./creatorRoadTest";

const test = creatorRoadTest(["kpm_cancel"]);

const tool = "com.roadworks.tool";
const slow = { timeout: 30_000 };

test("an add waiting on a paused registry is said, cancelled, and goes through once the registry answers", async ({
  page,
  open,
  harness,
  road,
}) => {
  test.setTimeout(120_000);
  const packages = join(road.unityProject, "Packages");
  expect(await harness.command("kpm_set_prefs", { update: { setupComplete: true, projectsDir: road.newProjects } })).toHaveProperty("ok");
  await open();
  await page.getByRole("button", { name: /^Create/ }).click();
  await page.getByRole("button", { name: "Projects", exact: true }).click();
  harness.answerDialog({ open: [road.unityProject] });
  await page.getByRole("button", { name: "Add existing project" }).click();
  await expect(page.getByRole("heading", { name: "RoadAvatar" })).toBeVisible();
  const before = fileList(road.unityProject);

  // The picker's list is read before `before` runs; the add starts after it.
  const pick = async (before: () => void) => {
    await page.getByRole("button", { name: "Add package" }).click();
    const picker = page.getByRole("dialog", { name: "Add a package" });
    await picker.getByRole("button", { name: /Road Tool/ }).click(slow);
    before();
    await picker.getByRole("button", { name: "Add Road Tool" }).click();
  };

  await test.step("paused: the wait in words, then Cancel", async () => {
    await pick(() => road.pause());
    try {
      await expect(page.getByText(/^Waiting \d+ s for the repository .+: no answer yet\.$/)).toBeVisible(slow);
      await expect(page.getByRole("button", { name: "Add package" })).toBeDisabled();
      await page.getByRole("button", { name: `Cancel adding ${tool}` }).click();
      await expect(page.getByText(`Cancelled. ${tool} was not added.`)).toBeVisible(slow);
      await expect(page.getByRole("alert")).toHaveCount(0);
      await expect(page.getByRole("button", { name: "Add package" })).toBeEnabled();
      expect(fileList(road.unityProject)).toEqual(before);
    } finally {
      road.resume();
    }
  });

  await test.step("answering again: the same add goes through", async () => {
    await pick(() => {});
    const approval = page.getByRole("dialog", { name: "Allow packages from a new source?" });
    await approval.getByRole("button", { name: "Allow and continue" }).click(slow);
    await expect(page.getByText(new RegExp(`^Installed ${tool} 1\\.0\\.0`))).toBeVisible(slow);
    expect(existsSync(join(packages, tool, "package.json"))).toBe(true);
  });
});
