// @vitest-environment jsdom
// Template definitions as the editor saves them, the base choices, and the
// templates page's export and delete on a fake back end.
import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { installFakeBridge, removeFakeBridge } from "../../test/fakeBridge";
import { settle } from "../../test/launcherFixture";
import type { PackageListing, TemplatesView } from "../kpmTypes";
import { baseChoices } from "./baseChoices";
import { buildDefinition, canSaveTemplate, fieldsOf } from "./buildDefinition";
import { TemplateFromProjectDialog } from "./TemplateFromProjectDialog";
import { TemplatesPage } from "./TemplatesPage";

afterEach(() => {
  cleanup();
  removeFakeBridge();
});

const loaded = {
  kpmTemplate: 1,
  id: "com.example.setup",
  displayName: "Setup",
  base: "com.tolmek.template.avatar",
  kpmDependencies: { "com.a": "^1.0.0" },
  repositories: [],
  unityPackages: ["Assets/x.unitypackage"],
  updatedAt: "2026-12-01T00:00:00Z",
  futureKey: { kept: true },
};

describe("the saved definition", () => {
  it("keeps the keys the editor does not show, in their places, and drops what is empty", () => {
    const f = fieldsOf(loaded);
    const saved = buildDefinition(loaded, {
      ...f,
      displayName: "  ",
      packages: [
        { name: " com.b ", range: "" },
        { name: "", range: "^2.0.0" },
        { name: "com.a", range: " ~1.2.0 " },
      ],
      repositories: " https://r.example/index.json \n\n",
    });
    expect(Object.keys(saved)).toEqual([
      "kpmTemplate",
      "id",
      "base",
      "kpmDependencies",
      "repositories",
      "unityPackages",
      "updatedAt",
      "futureKey",
    ]);
    expect(saved.kpmDependencies).toEqual({ "com.b": "*", "com.a": "~1.2.0" });
    expect(saved.repositories).toEqual(["https://r.example/index.json"]);
    expect(saved.futureKey).toEqual({ kept: true });
  });

  it.each([
    ["", true],
    ["6000.5", true],
    [" 6000.5 ", true],
    ["6000.5.9f1", false],
    ["6000", false],
  ])("Unity %j can be saved: %s", (unity, ok) => {
    expect(canSaveTemplate({ id: "com.x", base: "b", unity }, false)).toBe(ok);
  });

  it("offers each base once, the official ones first, never the template itself", () => {
    const listing = { name: "com.tolmek.template.avatar" } as PackageListing;
    const view: TemplatesView = {
      packages: [listing, { ...listing, name: "com.other.template" }],
      definitions: [
        { id: "com.example.setup", path: "/t/1", definition: loaded, error: null },
        { id: "com.example.broken", path: "/t/2", definition: null, error: "unreadable" },
      ],
      warnings: [],
    };
    expect(baseChoices(view, "com.example.setup")).toEqual([
      "com.tolmek.template.avatar",
      "com.tolmek.template.world",
      "com.other.template",
    ]);
  });
});

describe("the templates page", () => {
  const page = () => {
    const shell = installFakeBridge({
      kpm_templates: () => ({
        packages: [],
        definitions: [{ id: "com.example.setup", path: "/t/1", definition: loaded, error: null }],
        warnings: [],
      }),
      "plugin:dialog|open": () => "/home/u/out",
      kpm_template_export: ({ outDir }) => `${outDir}/com.example.setup.kpmtemplate`,
      kpm_template_delete: () => null,
    });
    render(<TemplatesPage onCreateFrom={() => {}} />);
    return shell;
  };

  it("exporting shows where the file went", async () => {
    const shell = page();
    const card = await screen.findByTestId("template-card");
    expect(card.textContent).toContain("com.example.setup on com.tolmek.template.avatar . 1 package");
    fireEvent.click(within(card).getByRole("button", { name: "Export" }));
    expect(await screen.findByText("Exported to /home/u/out/com.example.setup.kpmtemplate")).toBeTruthy();
    expect(shell.callsOf("kpm_template_export")).toEqual([{ id: "com.example.setup", outDir: "/home/u/out" }]);
  });

  it("deleting asks first and shows no notice", async () => {
    const shell = page();
    fireEvent.click(within(await screen.findByTestId("template-card")).getByRole("button", { name: "Delete" }));
    fireEvent.click(within(await screen.findByRole("dialog", { name: "Delete template?" })).getByRole("button", { name: "Delete" }));
    await settle();
    expect(shell.callsOf("kpm_template_delete")).toEqual([{ id: "com.example.setup" }]);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.body.textContent).not.toMatch(/Exported to|Imported/);
  });
});

describe("the base a new template starts on", () => {
  const starter = {
    name: "com.roadworks.starter",
    displayName: "Road Starter",
    description: null,
    version: "1.0.0",
    versions: ["1.0.0"],
    origin: "community",
    repository: "http://127.0.0.1:9/kpm.json",
    repositoryName: "Registry",
    publisher: null,
    unity: null,
    isTemplate: true,
    kpmType: "template",
    approved: true,
  };
  const listing = (packages: unknown[]) => installFakeBridge({ kpm_templates: () => ({ packages, definitions: [], warnings: [] }) });

  it.each([
    ["a listed template", [starter], "com.roadworks.starter"],
    ["nothing, while no listing holds a template", [], ""],
  ])("New template starts on %s", async (_, packages, base) => {
    listing(packages);
    render(<TemplatesPage onCreateFrom={() => {}} />);
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "New template" }));
    const dialog = await screen.findByRole("dialog", { name: "New template" });
    expect(
      within(dialog)
        .getAllByRole("combobox")
        .map((c) => (c as HTMLInputElement).value),
    ).toContain(base);
  });

  it.each([
    ["a listed template", [starter], "com.roadworks.starter", null],
    ["nothing, with the reason by Save", [], "", "No repository lists a template yet. Add a repository that lists one under Repositories."],
  ])("Save as template starts on %s", async (_, packages, base, why) => {
    listing(packages);
    render(<TemplateFromProjectDialog path="/home/u/projects/MyAvatar" onClose={() => {}} />);
    await settle();
    const field = screen.getByRole("textbox", { name: "Base template" }) as HTMLInputElement;
    expect(field.value).toBe(base);
    const save = screen.getByRole("button", { name: "Save" });
    expect(document.getElementById(save.getAttribute("aria-describedby") ?? "")?.textContent ?? null).toBe(why);
  });
});
