// @vitest-environment jsdom
// The first-run setup of the Create area on a fake back end, inside the
// launcher's state.
import { act, cleanup, fireEvent, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { removeFakeBridge } from "../../test/fakeBridge";
import { backEnd, settle } from "../../test/launcherFixture";
import { renderInLauncher } from "../../test/renderInLauncher";
import { ApprovalProvider } from "../approval/ApprovalProvider";
import type { UnityInstallsView } from "../kpmTypes";
import { CreateFirstRunSetup } from "./CreateFirstRunSetup";
import { setupEditor } from "./setupModel";

afterEach(() => {
  cleanup();
  removeFakeBridge();
});

type Answer = (args: Record<string, unknown>) => unknown;
const avatar = "com.tolmek.template.avatar";
const world = "com.tolmek.template.world";
const unity = (hub: boolean, editors: UnityInstallsView["editors"] = []): UnityInstallsView => ({
  hub: { installed: hub, location: hub ? "/opt/unityhub" : null, downloadUrl: "https://unity.example/hub" },
  editors,
});

const listed = (name: string, displayName: string) => ({
  name,
  displayName,
  description: null,
  version: "1.0.0",
  versions: ["1.0.0"],
  origin: "official",
  repository: "https://registry.example/kpm.json",
  repositoryName: "Registry",
  publisher: null,
  unity: null,
  isTemplate: true,
  kpmType: "template",
  approved: true,
});

function setup(answers: Record<string, Answer> = {}) {
  const shell = backEnd({
    kpm_unity: () => unity(true),
    kpm_required_editor: ({ template }) => (template === world ? "2022.3.22f1" : "6000.5.9f1"),
    kpm_required_modules: ({ template }) => (template === world ? ["linux-mono"] : ["windows-il2cpp"]),
    kpm_templates: () => ({ packages: [listed(avatar, "Tolmek avatar"), listed(world, "Tolmek world")], definitions: [], warnings: [] }),
    kpm_hub_install_link: () => null,
    accelerator_status: () => Promise.reject("later"),
    ...answers,
  });
  const onFinish = vi.fn();
  const { launcher } = renderInLauncher(
    <ApprovalProvider>
      <CreateFirstRunSetup projectsDir="/home/u/projects" onFinish={onFinish} />
    </ApprovalProvider>,
  );
  return { shell, onFinish, launcher };
}

const goTo = (label: string) => fireEvent.click(screen.getByRole("button", { name: new RegExp(`${label}$`) }));

describe("the first-run setup", () => {
  it("signed out, step 1 offers Sign in, which shows the profile view", async () => {
    const { launcher } = setup({ current_session: () => ({ authenticated: false, user_handle: null }) });
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Sign in" }));
    expect(launcher().view).toBe("profile");
  });

  it.each(["Sign in", "Unity Hub", "Unity editor", "Accelerator", "Template", "First project"])(
    "Skip setup on the %s step finishes with null",
    async (step) => {
      const { onFinish } = setup();
      await settle();
      goTo(step);
      fireEvent.click(screen.getByRole("button", { name: "Skip setup" }));
      expect(onFinish).toHaveBeenCalledWith(null);
    },
  );

  it.each([
    ["2022.3.22f1", "2022.3.22f1", true],
    ["2022.3.22f1.1", "2022.3.22f1", true],
    ["2022.3.22f10", "2022.3.22f1", false],
    ["2022.3.22f1", null, false],
  ])("installed %s meets the required %s: %s", (installed, required, ok) => {
    expect(setupEditor([{ version: installed, path: "/u", modules: [] }], required) !== null).toBe(ok);
  });

  it("picking the world template changes what the editor step asks for", async () => {
    setup();
    await settle();
    goTo("Unity editor");
    expect(await screen.findByText("Unity 6000.5.9f1 is needed")).toBeTruthy();
    expect(screen.getByText("When Unity Hub asks which modules to add, tick Windows Build Support (IL2CPP).")).toBeTruthy();
    goTo("Template");
    fireEvent.click(screen.getByRole("radio", { name: /Tolmek world/ }));
    await settle();
    goTo("Unity editor");
    expect(await screen.findByText("Unity 2022.3.22f1 is needed")).toBeTruthy();
    expect(screen.getByText("When Unity Hub asks which modules to add, tick Linux Build Support (Mono).")).toBeTruthy();
  });

  it("offers only listed templates; with none listed it says so, ticks nothing and cannot create", async () => {
    const { shell } = setup({ kpm_templates: () => ({ packages: [], definitions: [], warnings: [] }) });
    await settle();
    goTo("Template");
    expect(
      screen.getByText("No repository lists a template yet. Add a repository that lists one under Repositories, then check again."),
    ).toBeTruthy();
    expect(screen.queryByRole("radio")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Continue" }));
    await settle();
    expect(screen.getByText("Pick a template that a repository lists first.")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Create project" })).toHaveProperty("disabled", true);
    // The template step was passed, not done: its circle shows its number.
    expect(screen.getByRole("button", { name: /Template$/ }).textContent).toContain("5");
    goTo("Unity editor");
    expect(screen.getByText(/Once you pick a template that a repository lists, its listing names the Unity version\./)).toBeTruthy();
    expect(shell.callsOf("kpm_required_editor")).toEqual([]);
  });

  it("a listed template chosen with Continue is ticked and is the one created from", async () => {
    const { shell } = setup({ kpm_create_project: () => Promise.reject("later") });
    await settle();
    goTo("Template");
    expect(screen.getAllByRole("radio").map((r) => (r as HTMLInputElement).value)).toEqual([avatar, world]);
    fireEvent.click(screen.getByRole("radio", { name: /Tolmek world/ }));
    fireEvent.click(screen.getByRole("button", { name: "Continue" }));
    await settle();
    expect(screen.getByRole("button", { name: /Template$/ }).querySelector("svg")).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Create project" })));
    expect(shell.callsOf("kpm_create_project")[0]).toMatchObject({ request: { template: world } });
  });

  it("without Unity Hub the editor step offers only Check again and Continue", async () => {
    setup({ kpm_unity: () => unity(false) });
    await settle();
    goTo("Unity editor");
    await screen.findByText("Unity 6000.5.9f1 is needed");
    expect(screen.getByRole("button", { name: "Check again" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Continue" })).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Open Unity Hub" })).toBeNull();
    expect(screen.queryByRole("button", { name: /^Install Unity/ })).toBeNull();
  });

  it("Open in Unity stays disabled while the template's editor is not installed", async () => {
    const created = (installed: string | null) => ({
      status: "created",
      path: "/home/u/projects/My first project",
      template: avatar,
      templateVersion: "1.0.0",
      imports: [],
      warnings: [],
      editor: { version: "6000.5.9f1", revision: null, installed, hubInstallUrl: null },
      resolve: { status: "applied", installed: [], removed: [], unchanged: 0, warnings: [] },
    });
    const { onFinish } = setup({ kpm_create_project: () => created(null) });
    await settle();
    goTo("First project");
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Create project" })));
    expect(await screen.findByText("Your project is ready")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Open in Unity" })).toHaveProperty("disabled", true);
    fireEvent.click(screen.getByRole("button", { name: "Finish" }));
    expect(onFinish).toHaveBeenCalledWith("/home/u/projects/My first project");
  });
});
