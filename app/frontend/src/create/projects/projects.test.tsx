// @vitest-environment jsdom
// The projects list, a project's page, the delete dialog and the new-project
// dialog on a fake back end.
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { ClockContext } from "../../state/clock";
import { installFakeBridge, removeFakeBridge } from "../../test/fakeBridge";
import { settle } from "../../test/launcherFixture";
import { manualClock } from "../../test/manualClock";
import { ApprovalProvider } from "../approval/ApprovalProvider";
import type { ChangeOutcome, DeletePreview, ProjectDetail, ProjectSummary } from "../kpmTypes";
import { DeleteProjectDialog } from "./DeleteProjectDialog";
import { NewProjectDialog } from "./NewProjectDialog";
import { pathPreview } from "./pathPreview";
import { preselectedTemplate } from "./templatePreselect";
import { templateChoices } from "./useTemplateChoices";
import { filterProjects } from "./projectActions";
import { projectInitials } from "./projectInitials";
import { ProjectPage } from "./ProjectPage";
import { ProjectsPage } from "./ProjectsPage";
import { updateTarget } from "./updateTarget";

afterEach(() => {
  cleanup();
  removeFakeBridge();
});

type Answer = (args: Record<string, unknown>) => unknown;

const summary = (name: string, o: Partial<ProjectSummary> = {}): ProjectSummary => ({
  path: `/home/u/projects/${name}`,
  name,
  exists: true,
  unityVersion: "6000.5.9f1",
  managed: true,
  needsMigration: false,
  packageCount: 2,
  error: null,
  ...o,
});

describe("names and numbers", () => {
  it.each([
    ["MyAvatar", "MA"],
    ["avatar", "AV"],
    ["my-cool_project", "MC"],
    ["--__..", "?"],
    ["World2Go", "WG"],
  ])("%s has the initials %s", (name, initials) => {
    expect(projectInitials(name)).toBe(initials);
  });

  it("a search for AVA finds a name and a path in any case", () => {
    const projects = [summary("MyAvatar"), summary("Other", { path: "/data/ava/Other" }), summary("World")];
    expect(filterProjects(projects, "  AVA ").map((p) => p.name)).toEqual(["MyAvatar", "Other"]);
    expect(filterProjects(projects, "")).toHaveLength(3);
  });

  it.each([
    [{ wanted: "1.0.0", latest: "2.0.0" }, "1.0.0", "2.0.0"],
    [{ wanted: "1.1.0", latest: "2.0.0" }, "1.0.0", "1.1.0"],
    [{ wanted: null, latest: null }, "1.0.0", null],
  ])("update %j over the locked %s offers %s", (u, lockedVersion, offered) => {
    const t = updateTarget({ name: "a", locked: lockedVersion }, [{ name: "a", installed: lockedVersion, ...u }]);
    expect(t?.version ?? null).toBe(offered);
  });

  it.each([
    ["D:\\Projects\\", "D:\\Projects\\Test"],
    ["/home/u/projects/", "/home/u/projects/Test"],
    ["/home/u/projects", "/home/u/projects/Test"],
  ])("the location %s with the name Test previews %s", (location, preview) => {
    expect(pathPreview(location, " Test ")).toBe(preview);
  });
});

describe("the projects list", () => {
  it("adding an existing MCK project opens the migrate dialog instead of its page", async () => {
    const old = summary("Legacy", { needsMigration: true, managed: false });
    const shell = installFakeBridge({
      kpm_projects: () => ({ projectsDir: "/home/u/projects", projects: [] }),
      "plugin:dialog|open": () => old.path,
      kpm_project_add: () => old,
    });
    const opened: string[] = [];
    render(
      <ApprovalProvider>
        <ProjectsPage onOpen={(p) => opened.push(p)} onNew={() => {}} onAddExporter={() => {}} />
      </ApprovalProvider>,
    );
    await screen.findByText("No projects yet");
    fireEvent.click(screen.getByRole("button", { name: "Add existing project" }));
    expect(await screen.findByRole("dialog", { name: "Migrate Legacy" })).toBeTruthy();
    expect(opened).toEqual([]);
    expect(shell.callsOf("plugin:dialog|open")[0]).toMatchObject({
      options: { directory: true, title: "Choose a Unity project folder", defaultPath: "/home/u/projects" },
    });
  });

  it("a delete whose list update failed shows the list error and reloads", async () => {
    let reads = 0;
    installFakeBridge({
      kpm_projects: () => (reads++, { projectsDir: "/p", projects: [summary("Gone")] }),
      kpm_project_delete_preview: () => preview(),
      kpm_project_delete: () => ({
        path: "/x",
        trash: "Recycle Bin",
        permanent: false,
        needsPermanent: null,
        listError: "moved, but the list could not be saved",
      }),
    });
    render(
      <ApprovalProvider>
        <ProjectsPage onOpen={() => {}} onNew={() => {}} onAddExporter={() => {}} />
      </ApprovalProvider>,
    );
    const row = await screen.findByTestId("project-row");
    fireEvent.click(within(row).getByRole("button", { name: "More actions for Gone" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Delete project" }));
    fireEvent.change(await screen.findByLabelText("Project folder name"), { target: { value: "Gone" } });
    fireEvent.click(screen.getByRole("button", { name: "Move to Recycle Bin" }));
    expect(await screen.findByText("moved, but the list could not be saved")).toBeTruthy();
    await settle();
    expect(reads).toBe(2);
  });

  it.each([
    [
      false,
      "Unity 6000.5.9f1 is not installed, and neither is Unity Hub, which installs it. Get Unity Hub on the Unity tab, then install Unity 6000.5.9f1 with it.",
    ],
    [true, "Unity 6000.5.9f1 is not installed. Open the project to install it with Unity Hub."],
  ])("Open in Unity with Unity Hub installed %s names a next step that exists", async (hubInstalled, advice) => {
    installFakeBridge({
      kpm_projects: () => ({ projectsDir: "/p", projects: [summary("MyAvatar")] }),
      kpm_unity: () => ({ hub: { installed: hubInstalled, location: null, downloadUrl: "https://unity.example/hub" }, editors: [] }),
      kpm_open_in_unity: () => ({ version: "6000.5.9f1", revision: null, installed: null, hubInstallUrl: null }),
    });
    render(
      <ApprovalProvider>
        <ProjectsPage onOpen={() => {}} onNew={() => {}} onAddExporter={() => {}} />
      </ApprovalProvider>,
    );
    const row = await screen.findByTestId("project-row");
    await settle();
    fireEvent.click(within(row).getByRole("button", { name: "Open in Unity" }));
    expect(await screen.findByText(advice)).toBeTruthy();
  });
});

const detail = (o: Partial<ProjectDetail> = {}, s: Partial<ProjectSummary> = {}): ProjectDetail => ({
  summary: summary("MyAvatar", s),
  editor: { version: "6000.5.9f1", revision: null, installed: "/opt/unity", hubInstallUrl: null },
  packages: [{ name: "com.a", displayName: null, requested: "^1.0.0", locked: null, installed: null, repository: null }],
  localPackages: [],
  updates: [],
  repositories: [],
  problems: [],
  warnings: [],
  ...o,
});

describe("a project's page", () => {
  it.each([
    [detail({}, { managed: false }), true, true],
    [
      detail({
        packages: [{ name: "com.a", displayName: null, requested: "^1.0.0", locked: "1.0.0", installed: "1.0.0", repository: null }],
      }),
      false,
      false,
    ],
  ])("Repair and Save as template are disabled: %#", async (d, repairOff, saveOff) => {
    installFakeBridge({ kpm_project: () => d, accelerator_status: () => Promise.reject("later") });
    render(
      <ApprovalProvider>
        <ProjectPage path={d.summary.path} onBack={() => {}} />
      </ApprovalProvider>,
    );
    await screen.findByText("MyAvatar");
    expect(screen.getByRole("button", { name: "Repair" })).toHaveProperty("disabled", repairOff);
    expect(screen.getByRole("button", { name: "Save as template" })).toHaveProperty("disabled", saveOff);
    expect(within(screen.getByTestId("update")).getByText("-")).toBeTruthy();
  });

  it("Open in Unity is off while no editor can open the project, says why, and without Unity Hub offers to get it", async () => {
    const shell = installFakeBridge({
      kpm_project: () => detail({ editor: { version: "6000.5.9f1", revision: null, installed: null, hubInstallUrl: null } }),
      kpm_unity: () => ({ hub: { installed: false, location: null, downloadUrl: "https://unity.example/hub" }, editors: [] }),
      kpm_hub_install_link: () => null,
      accelerator_status: () => Promise.reject("later"),
      "plugin:opener|open_url": () => null,
    });
    render(
      <ApprovalProvider>
        <ProjectPage path="/home/u/projects/MyAvatar" onBack={() => {}} />
      </ApprovalProvider>,
    );
    const open = (await screen.findByRole("button", { name: "Open in Unity" })) as HTMLButtonElement;
    await settle();
    expect(open.disabled).toBe(true);
    const why = document.getElementById(open.getAttribute("aria-describedby") ?? "");
    expect(why?.textContent).toContain("Unity 6000.5.9f1 is not installed yet.");
    expect(why?.textContent).toContain("Unity Hub, which installs it, is not installed either.");
    fireEvent.click(within(why!).getByRole("button", { name: "Get Unity Hub" }));
    await settle();
    expect(shell.callsOf("plugin:opener|open_url")).toEqual([{ url: "https://unity.example/hub" }]);
  });

  it("a missing project folder keeps Open in Unity off and says so", async () => {
    installFakeBridge({ kpm_project: () => detail({}, { exists: false }), accelerator_status: () => Promise.reject("later") });
    render(
      <ApprovalProvider>
        <ProjectPage path="/home/u/projects/MyAvatar" onBack={() => {}} />
      </ApprovalProvider>,
    );
    const open = (await screen.findByRole("button", { name: "Open in Unity" })) as HTMLButtonElement;
    await screen.findByText("The project folder is not there any more, so it cannot be opened.");
    expect(open.disabled).toBe(true);
    expect(document.getElementById(open.getAttribute("aria-describedby") ?? "")?.textContent).toBe(
      "The project folder is not there any more, so it cannot be opened.",
    );
  });

  it("a refused source reads Nothing changed", async () => {
    const asking: ChangeOutcome = {
      status: "needsApproval",
      items: [{ key: "k", name: "com.a", origin: "community", who: "Bo" }],
      install: [],
    };
    installFakeBridge({ kpm_project: () => detail(), kpm_project_change: () => asking, accelerator_status: () => Promise.reject("later") });
    render(
      <ApprovalProvider>
        <ProjectPage path="/home/u/projects/MyAvatar" onBack={() => {}} />
      </ApprovalProvider>,
    );
    await screen.findByText("MyAvatar");
    fireEvent.click(screen.getByRole("button", { name: "Resolve" }));
    fireEvent.click(await screen.findByRole("button", { name: "Cancel" }));
    expect(await screen.findByText("Nothing changed: the source was not allowed.")).toBeTruthy();
  });

  it("a change waiting on a silent registry says so with its time, and Cancel ends it as a result", async () => {
    const clock = manualClock();
    let fail: (e: unknown) => void = () => {};
    const shell = installFakeBridge({
      kpm_project: () => detail(),
      kpm_project_change: () => new Promise((_, reject) => (fail = reject)),
      kpm_cancel: () => {
        fail("cancelled");
        return null;
      },
      accelerator_status: () => Promise.reject("later"),
    });
    render(
      <ClockContext.Provider value={clock}>
        <ApprovalProvider>
          <ProjectPage path="/home/u/projects/MyAvatar" onBack={() => {}} />
        </ApprovalProvider>
      </ClockContext.Provider>,
    );
    await screen.findByText("MyAvatar");
    fireEvent.click(screen.getByRole("button", { name: "Resolve" }));
    await screen.findByText("Resolving");
    await settle();
    act(() => {
      clock.advance(5000);
      shell.emit("kpm-progress", { name: "https://registry.example/kpm.json: no answer yet; still waiting", done: 0, total: null });
    });
    act(() => clock.advance(7000));
    expect(screen.getByText("Waiting 12 s for the repository at registry.example: no answer yet.")).toBeTruthy();
    act(() => {
      clock.advance(30_000);
      shell.emit("kpm-progress", {
        name: "https://registry.example/kpm.json: Can't reach the registry: it did not answer. Check your connection; retrying in 2 s.",
        done: 0,
        total: null,
      });
    });
    expect(
      screen.getByText(
        "Waiting 42 s for the repository at registry.example: Can't reach the registry: it did not answer. Check your connection; retrying in 2 s.",
      ),
    ).toBeTruthy();
    // Silent again after the retry: the failure it was retried for stays said.
    const quiet = { name: "https://registry.example/kpm.json: no answer yet; still waiting", done: 0, total: null };
    act(() => {
      clock.advance(5000);
      shell.emit("kpm-progress", quiet);
    });
    expect(
      screen.getByText(
        "Waiting 47 s for the repository at registry.example: no answer yet, after trying again (Can't reach the registry: it did not answer. Check your connection).",
      ),
    ).toBeTruthy();
    // Answered after all: the words go, and a later wait counts from there.
    act(() => shell.emit("kpm-progress", { name: "https://registry.example/kpm.json: answered", done: 0, total: null }));
    expect(screen.queryByText(/Waiting/)).toBeNull();
    act(() => {
      clock.advance(5000);
      shell.emit("kpm-progress", { ...quiet, name: "com.a: no answer yet; still waiting" });
    });
    expect(screen.getByText("Waiting 5 s for the download of com.a: no answer yet.")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Resolve" })).toHaveProperty("disabled", true);

    fireEvent.click(screen.getByRole("button", { name: "Cancel resolving" }));
    expect(await screen.findByText("Cancelled. Nothing was installed.")).toBeTruthy();
    expect(shell.callsOf("kpm_cancel")).toHaveLength(1);
    await waitFor(() => expect(screen.getByRole("button", { name: "Resolve" })).toHaveProperty("disabled", false));
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.queryByText(/Waiting/)).toBeNull();
  });

  it.each([
    [
      "Resolving",
      { kind: "resolve" },
      "https://registry.example/kpm.json: Network error: no data received for 30000 ms",
      "Could not install what the project asks for: https://registry.example/kpm.json: Network error: no data received for 30000 ms. Check your connection and try again.",
    ],
    [
      "Repairing",
      { kind: "repair" },
      "com.a: Can't reach the registry: it did not answer. Check your connection (timeout)",
      "Could not repair the packages: com.a: Can't reach the registry: it did not answer. Check your connection (timeout). Try again once it answers.",
    ],
    [
      "Upgrading",
      { kind: "upgrade" },
      "the project does not ask for com.b",
      "Could not upgrade the packages: the project does not ask for com.b.",
    ],
  ])("a failed %s names the job and gives advice", async (_label, _op, error, shown) => {
    const d = detail({
      packages: [{ name: "com.a", displayName: null, requested: "^1.0.0", locked: "1.0.0", installed: "1.0.0", repository: null }],
      updates: [{ name: "com.a", installed: "1.0.0", wanted: "1.1.0", latest: "1.1.0" }],
    });
    installFakeBridge({
      kpm_project: () => d,
      kpm_project_change: () => Promise.reject(error),
      accelerator_status: () => Promise.reject("later"),
    });
    render(
      <ApprovalProvider>
        <ProjectPage path="/home/u/projects/MyAvatar" onBack={() => {}} />
      </ApprovalProvider>,
    );
    await screen.findByText("MyAvatar");
    const button = { Resolving: "Resolve", Repairing: "Repair", Upgrading: "Upgrade all (1)" }[_label]!;
    fireEvent.click(screen.getByRole("button", { name: button }));
    expect(await screen.findByText(shown)).toBeTruthy();
  });

  it("a delete that left the project on the list keeps saying so once the page has read it again", async () => {
    const listError = "The project is in the Recycle Bin, but it could not be taken off the list: disk full. Use Remove from list.";
    let reads = 0;
    installFakeBridge({
      kpm_project: () => (reads++, detail()),
      accelerator_status: () => Promise.reject("later"),
      kpm_project_delete_preview: () => preview({ name: "MyAvatar", path: "/home/u/projects/MyAvatar" }),
      kpm_project_delete: () => ({ path: "/x", trash: "Recycle Bin", permanent: false, needsPermanent: null, listError }),
    });
    let back = 0;
    render(
      <ApprovalProvider>
        <ProjectPage path="/home/u/projects/MyAvatar" onBack={() => back++} />
      </ApprovalProvider>,
    );
    await screen.findByText("MyAvatar");
    fireEvent.click(screen.getByRole("button", { name: "More" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Delete project" }));
    fireEvent.change(await screen.findByLabelText("Project folder name"), { target: { value: "MyAvatar" } });
    fireEvent.click(screen.getByRole("button", { name: "Move to Recycle Bin" }));
    await settle();
    expect(reads).toBe(2);
    expect(screen.getByText(listError)).toBeTruthy();
    expect(back).toBe(0);
  });
});

const preview = (o: Partial<DeletePreview> = {}): DeletePreview => ({
  path: "/home/u/projects/Gone",
  name: "Gone",
  bytes: 2048,
  files: 1200,
  unreadable: 1,
  trash: "Recycle Bin",
  trashProblem: null,
  ...o,
});

function deleteDialog(answers: Record<string, Answer>) {
  const clock = manualClock();
  const shell = installFakeBridge(answers);
  const deleted: unknown[] = [];
  render(
    <ClockContext.Provider value={clock}>
      <DeleteProjectDialog path="/home/u/projects/Gone" onClose={() => {}} onDeleted={(r) => deleted.push(r)} />
    </ClockContext.Provider>,
  );
  return { clock, shell, deleted };
}

describe("deleting a project", () => {
  it("a name in another letter case keeps the delete disabled", async () => {
    deleteDialog({ kpm_project_delete_preview: () => preview() });
    const field = await screen.findByLabelText("Project folder name");
    expect(screen.getByText("2.00 KiB in 1,200 files (at least: 1 entry could not be read)")).toBeTruthy();
    fireEvent.change(field, { target: { value: "gone" } });
    expect(screen.getByRole("button", { name: "Move to Recycle Bin" })).toHaveProperty("disabled", true);
    fireEvent.change(field, { target: { value: "Gone" } });
    expect(screen.getByRole("button", { name: "Move to Recycle Bin" })).toHaveProperty("disabled", false);
  });

  it("a trash that refuses turns the dialog permanent; Delete permanently arms 1 s after Continue", async () => {
    const { clock, shell, deleted } = deleteDialog({
      kpm_project_delete_preview: () => preview(),
      kpm_project_delete: ({ permanent }) =>
        permanent
          ? { path: "/x", trash: "Recycle Bin", permanent: true, needsPermanent: null, listError: null }
          : { path: "/x", trash: "Recycle Bin", permanent: false, needsPermanent: "the folder is on another drive", listError: null },
    });
    fireEvent.change(await screen.findByLabelText("Project folder name"), { target: { value: "Gone" } });
    fireEvent.click(screen.getByRole("button", { name: "Move to Recycle Bin" }));
    expect(await screen.findByRole("dialog", { name: "Delete project permanently" })).toBeTruthy();
    expect(screen.getByText("The Recycle Bin cannot take it: the folder is on another drive")).toBeTruthy();

    fireEvent.click(screen.getByRole("button", { name: "Continue" }));
    const back = screen.getByRole("button", { name: "Back" });
    expect(document.activeElement).toBe(back);
    const final = () => screen.getByRole("button", { name: "Delete permanently" });
    act(() => clock.advance(999));
    expect(final()).toHaveProperty("disabled", true);
    act(() => clock.advance(1));
    expect(final()).toHaveProperty("disabled", false);
    await act(async () => fireEvent.click(final()));
    await settle();
    expect(shell.callsOf("kpm_project_delete").map((c) => c.permanent)).toEqual([false, true]);
    expect(deleted).toHaveLength(1);
  });
});

describe("a new project", () => {
  const created = (resolve: ChangeOutcome) => ({
    status: "created",
    path: "/home/u/projects/Test",
    template: "com.tolmek.template.avatar",
    templateVersion: "1.0.0",
    imports: [],
    warnings: [],
    editor: { version: null, revision: null, installed: null, hubInstallUrl: null },
    resolve,
  });

  it("an empty Unity field sends null, and refused sources say the packages were not installed", async () => {
    const asking: ChangeOutcome = {
      status: "needsApproval",
      items: [{ key: "k", name: "com.a", origin: "community", who: "Bo" }],
      install: [],
    };
    const shell = installFakeBridge({
      kpm_templates: () => ({ packages: [listedTemplate("com.tolmek.template.avatar", "Tolmek avatar")], definitions: [], warnings: [] }),
      kpm_create_project: () => created(asking),
    });
    render(
      <ApprovalProvider>
        <NewProjectDialog initialTemplate={null} projectsDir="/home/u/projects/" onClose={() => {}} onCreated={() => {}} />
      </ApprovalProvider>,
    );
    await settle();
    fireEvent.change(screen.getByPlaceholderText("My Avatar"), { target: { value: " Test " } });
    expect(screen.getByTestId("path-preview").textContent).toBe("/home/u/projects/Test");
    fireEvent.click(screen.getByRole("button", { name: "Create" }));
    const approval = await screen.findByRole("dialog", { name: "Allow packages from a new source?" });
    fireEvent.click(within(approval).getByRole("button", { name: "Cancel" }));
    expect(await screen.findByRole("dialog", { name: "Project created" })).toBeTruthy();
    // Open in Unity is off, and the summary says why.
    expect(screen.getByText("This project names no Unity version.")).toBeTruthy();
    expect(screen.getByText(/^The template's packages were not installed because their source was not allowed\./)).toBeTruthy();
    expect(shell.callsOf("kpm_create_project")[0]).toEqual({
      request: { template: "com.tolmek.template.avatar", parentDir: "/home/u/projects/", name: "Test", unity: null, approve: [] },
    });
  });
});

const listedTemplate = (name: string, displayName: string) => ({
  name,
  displayName,
  description: null,
  version: "1.0.0",
  versions: ["1.0.0"],
  origin: "community" as const,
  repository: "http://127.0.0.1:9/kpm.json",
  repositoryName: "Registry",
  publisher: null,
  unity: "2022.3",
  isTemplate: true,
  kpmType: "template",
  approved: true,
});

describe("the template a form starts on", () => {
  const own = {
    id: "com.me.setup",
    path: "/k/setup",
    error: null,
    definition: { kpmTemplate: 1, id: "com.me.setup", base: "x", kpmDependencies: {} },
  };
  const starter = listedTemplate("com.roadworks.starter", "Road Starter");
  it.each([
    ["nothing listed: none, not the official template no listing holds", [], [], null, null],
    ["a listing without the official templates: its template", [starter], [], null, "com.roadworks.starter"],
    [
      "an unlisted official template asked for: the listed one instead",
      [starter],
      [],
      "com.tolmek.template.world",
      "com.roadworks.starter",
    ],
    ["an own template asked for: that one", [starter], [own], "com.me.setup", "com.me.setup"],
    ["only an own template: that one", [], [own], null, "com.me.setup"],
  ])("%s", (_, packages, definitions, wanted, chosen) => {
    const choices = templateChoices({ packages, definitions, warnings: [] } as never);
    expect(preselectedTemplate(choices, wanted)).toBe(chosen);
  });

  it("New project starts on a listed template, keeps the unlisted official ones unpickable, and Create with the defaults asks for it", async () => {
    const shell = installFakeBridge({
      kpm_templates: () => ({ packages: [listedTemplate("com.roadworks.starter", "Road Starter")], definitions: [], warnings: [] }),
      kpm_create_project: () => ({
        status: "created",
        path: "/home/u/projects/Test",
        template: "com.roadworks.starter",
        templateVersion: "1.0.0",
        imports: [],
        warnings: [],
        editor: { version: null, revision: null, installed: null, hubInstallUrl: null },
        resolve: { status: "applied", installed: [], removed: [], unchanged: 0, warnings: [] },
      }),
    });
    render(
      <ApprovalProvider>
        <NewProjectDialog initialTemplate={null} projectsDir="/home/u/projects" onClose={() => {}} onCreated={() => {}} />
      </ApprovalProvider>,
    );
    await settle();
    const radios = screen.getAllByRole("radio") as HTMLInputElement[];
    expect(radios.map((r) => [r.value, r.checked, r.disabled])).toEqual([
      ["com.roadworks.starter", true, false],
      ["com.tolmek.template.avatar", false, true],
      ["com.tolmek.template.world", false, true],
    ]);
    fireEvent.change(screen.getByPlaceholderText("My Avatar"), { target: { value: "Test" } });
    fireEvent.click(screen.getByRole("button", { name: "Create" }));
    await screen.findByRole("dialog", { name: "Project created" });
    expect(shell.callsOf("kpm_create_project")[0]).toMatchObject({ request: { template: "com.roadworks.starter" } });
  });

  it("New project with no listed template checks none and says why Create is off", async () => {
    installFakeBridge({ kpm_templates: () => ({ packages: [], definitions: [], warnings: [] }) });
    render(
      <ApprovalProvider>
        <NewProjectDialog initialTemplate={null} projectsDir="/home/u/projects" onClose={() => {}} onCreated={() => {}} />
      </ApprovalProvider>,
    );
    await settle();
    fireEvent.change(screen.getByPlaceholderText("My Avatar"), { target: { value: "Test" } });
    expect(screen.queryByRole("radio", { checked: true })).toBeNull();
    const create = screen.getByRole("button", { name: "Create" }) as HTMLButtonElement;
    expect(create.disabled).toBe(true);
    expect(document.getElementById(create.getAttribute("aria-describedby") ?? "")?.textContent).toBe(
      "No repository lists a template yet. Add a repository that lists one under Repositories.",
    );
  });
});
