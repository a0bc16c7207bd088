// The Unity notices and the Accelerator card of the built page on the real
// back end, the package manager's and the Accelerator's commands scripted:
// the real opener permission lets "unityhub://" through to the shell, and an
// Accelerator change event makes the card read the status again.
import { kpmPrefs as prefs, scriptCreateBoot } from "./kpmBoot";
import { expect, test } from "./fixtures";
import type { Harness } from "./harness";

test.use({ harnessOptions: { session: "ada" } });

const accelerator = {
  installed: false,
  local: true,
  endpoint: null,
  running: false,
  version: null,
  service: null,
  platform: "windows",
  canInstallHere: true,
  installDir: null,
  storageDir: null,
  adminUsername: null,
  termsAccepted: false,
  installerPath: null,
  dashboardUrl: null,
  linkedCount: 0,
  release: { version: "1.2.3", date: "2026-11-01", url: "http://127.0.0.1:9/acc.exe", fileName: "acc.exe" },
  prefs: { enabled: false, importResultCaching: true, perProjectNamespaces: false },
  projects: [],
  storage: null,
  metrics: null,
};

function scriptUnity(harness: Harness) {
  scriptCreateBoot(harness);
  harness.script("kpm_projects", { ok: { projectsDir: prefs.projectsDir, projects: [] } });
  harness.script("kpm_unity", {
    ok: { hub: { installed: true, location: "/opt/unityhub", downloadUrl: "http://127.0.0.1:9/hub" }, editors: [] },
  });
  harness.script("kpm_required_editor", { ok: "6000.5.9f1" });
  harness.script("kpm_required_modules", { ok: ["windows-il2cpp"] });
  harness.script("kpm_hub_install_link", { ok: null });
  harness.script("accelerator_status", { ok: accelerator });
}

test("the missing-editor notice opens Unity Hub through the real opener permission", async ({ page, open, harness, shot }) => {
  scriptUnity(harness);
  await open();
  await page.getByRole("button", { name: /^Create/ }).click();
  const notice = page.getByTestId("unity-editor-notice");
  await expect(notice).toContainText("Unity 6000.5.9f1 isn't installed");
  await expect(notice).toContainText("When Unity Hub asks which modules to add, tick Windows Build Support (IL2CPP).");
  await notice.getByRole("button", { name: "Open Unity Hub" }).click();
  const opened = await harness.waitForCall("plugin:opener|open_url", { url: "unityhub://" }, { answered: true });
  expect(opened.answer).toEqual({ ok: null });
  await expect.poll(() => harness.shellRecords()).toContainEqual({ kind: "open", detail: "unityhub://" });
  await shot("create-unity-editor-notice");
});

test("an accelerator-changed event makes the card read the status again", async ({ page, open, harness }) => {
  scriptUnity(harness);
  await open();
  await page.getByRole("button", { name: /^Create/ }).click();
  await page.getByRole("button", { name: "Unity", exact: true }).click();
  await expect(page.getByTestId("accelerator-status")).toContainText("Not installed");
  await harness.waitForCall("plugin:event|listen", { event: "accelerator-changed" }, { answered: true });
  const before = harness.calls().filter((c) => c.cmd === "accelerator_status").length;
  harness.script("accelerator_status", {
    ok: { ...accelerator, installed: true, running: true, endpoint: "127.0.0.1:10080", version: "1.2.3" },
  });
  await harness.emit("accelerator-changed", null);
  await expect(page.getByTestId("accelerator-status")).toContainText("Running v1.2.3");
  expect(harness.calls().filter((c) => c.cmd === "accelerator_status").length).toBeGreaterThan(before);
});
