// @vitest-environment jsdom
// The Create view's frame on a fake back end: links handled from the slot,
// the link banner, the shared approval dialog and the dialog shell.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, removeFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { ClockContext } from "../state/clock";
import { LauncherProvider } from "../state/LauncherProvider";
import { backEnd } from "../test/launcherFixture";
import { manualClock } from "../test/manualClock";
import { ApprovalProvider, useApproval } from "./approval/ApprovalProvider";
import { CreateView } from "./CreateView";
import type { KpmPrefsView } from "./kpmTypes";
import { setPendingKpmLink, takePendingKpmLink } from "./pendingLink";
import { KpmDialog } from "./shared/KpmDialog";
import type { RequestApproval } from "./approval/withApprovals";

afterEach(() => {
  cleanup();
  takePendingKpmLink();
  removeFakeBridge();
  vi.restoreAllMocks();
});

const prefs: KpmPrefsView = {
  projectsDir: "/home/u/projects",
  prerelease: false,
  setupComplete: true,
  devRegistryUrl: null,
  registryUrl: "http://127.0.0.1:9",
  kpmHome: "/home/u/.kpm",
  approvedPublishers: [],
  approvedRepositories: [],
  cliKeyStored: false,
};

function createArea(overrides: Record<string, (args: Record<string, unknown>) => unknown> = {}): FakeBridge {
  const shell = backEnd({
    kpm_prefs: () => prefs,
    kpm_repositories: () => [],
    kpm_templates: () => ({ packages: [], definitions: [], warnings: [] }),
    kpm_browse: () => ({ packages: [], repositories: [], warnings: [] }),
    kpm_projects: () => ({ projectsDir: prefs.projectsDir, projects: [] }),
    ...overrides,
  });
  render(
    <ClockContext.Provider value={manualClock()}>
      <LauncherProvider>
        <CreateView />
      </LauncherProvider>
    </ClockContext.Provider>,
  );
  return shell;
}

// The page behind an open modal is hidden from assistive technology.
const tab = (name: string) => screen.getByRole("button", { name, hidden: true });

describe("links through the slot", () => {
  it("a link set before the view mounts is handled then; a second one replaced the first", async () => {
    setPendingKpmLink({ kind: "addRepo", url: "https://r.example/index.json", headerNames: [] });
    setPendingKpmLink({ kind: "invalid", reason: "the link names no package" });
    createArea();
    expect(await screen.findByText("That KPM link could not be used")).toBeTruthy();
    expect(screen.getByText("the link names no package")).toBeTruthy();
    expect(screen.queryByRole("dialog", { name: "Add a repository" })).toBeNull();
    expect(takePendingKpmLink()).toBeNull();

    fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    expect(screen.queryByText("That KPM link could not be used")).toBeNull();
  });

  it("a link set while the view is shown is handled at once: addRepo opens Repositories and its dialog", async () => {
    createArea();
    await screen.findByRole("navigation", { name: "Create sections" });
    expect(tab("Projects").getAttribute("aria-current")).toBe("page");
    act(() => setPendingKpmLink({ kind: "addRepo", url: "https://r.example/index.json", headerNames: ["X-Token"] }));
    const dialog = await screen.findByRole("dialog", { name: "Add a repository" });
    expect(tab("Repositories").getAttribute("aria-current")).toBe("page");
    expect((screen.getByDisplayValue("https://r.example/index.json") as HTMLInputElement).readOnly).toBe(true);
    expect(dialog.textContent).toContain("This link came from a web page; check the address before you add it.");
    expect(takePendingKpmLink()).toBeNull();
  });

  it("a route link with newProject opens the new project dialog, on no template while no listing holds one", async () => {
    createArea();
    await screen.findByRole("navigation", { name: "Create sections" });
    fireEvent.click(tab("Packages"));
    act(() => setPendingKpmLink({ kind: "route", tab: "projects", newProject: true }));
    await screen.findByRole("dialog", { name: "New project" });
    const avatar = screen.getByRole("radio", { name: /Tolmek avatar/ }) as HTMLInputElement;
    expect(avatar.value).toBe("com.tolmek.template.avatar");
    expect([avatar.checked, avatar.disabled]).toEqual([false, true]);
    expect(tab("Projects").getAttribute("aria-current")).toBe("page");
  });

  it("an install link opens the install dialog and keeps the tab", async () => {
    createArea();
    await screen.findByRole("navigation", { name: "Create sections" });
    fireEvent.click(tab("Packages"));
    act(() => setPendingKpmLink({ kind: "install", name: "com.a.b", version: null, repo: null }));
    await screen.findByRole("dialog", { name: "Add a package to a project" });
    expect(tab("Packages").getAttribute("aria-current")).toBe("page");
  });

  it("a repository added from a link shows in the list behind the dialog, read again once", async () => {
    const added = {
      url: "https://r.example/index.json",
      name: "Example",
      builtIn: false,
      headers: [],
      approved: true,
      packageCount: 2,
      fromCache: false,
    };
    let list: (typeof added)[] = [];
    const shell = createArea({ kpm_repositories: () => list, kpm_add_repository: () => ((list = [added]), added) });
    await screen.findByRole("navigation", { name: "Create sections" });
    act(() => setPendingKpmLink({ kind: "addRepo", url: added.url, headerNames: [] }));
    await screen.findByRole("dialog", { name: "Add a repository" });
    await screen.findByText("No repositories");
    const reads = shell.callsOf("kpm_repositories").length;
    fireEvent.click(screen.getByRole("checkbox", { name: "I trust packages from this repository" }));
    fireEvent.click(screen.getByRole("button", { name: "Add repository" }));
    expect(await screen.findByText("Example")).toBeTruthy();
    expect(screen.queryByRole("dialog", { name: "Add a repository" })).toBeNull();
    expect(shell.callsOf("kpm_repositories").length).toBe(reads + 1);
  });

  it("before setup is complete no tabs show, even for a route link", async () => {
    setPendingKpmLink({ kind: "route", tab: "packages" });
    createArea({ kpm_prefs: () => ({ ...prefs, setupComplete: false }) });
    expect(await screen.findByText("Set up for creating")).toBeTruthy();
    expect(screen.queryByRole("navigation", { name: "Create sections" })).toBeNull();
  });

  it("a failed prefs read shows its banner and no page", async () => {
    createArea({ kpm_prefs: () => Promise.reject("config unreadable") });
    expect(await screen.findByText("Could not read the KPM settings")).toBeTruthy();
    expect(screen.getByText("config unreadable")).toBeTruthy();
    expect(screen.queryByText("Loading...")).toBeNull();
  });
});

describe("the approval provider", () => {
  it("a second approval request settles the first with false and shows the second", async () => {
    installFakeBridge();
    let ask!: RequestApproval;
    const Probe = () => {
      ask = useApproval();
      return null;
    };
    render(
      <ApprovalProvider>
        <Probe />
      </ApprovalProvider>,
    );
    let first!: Promise<boolean>;
    let second!: Promise<boolean>;
    act(() => {
      first = ask([{ key: "repo:https://one", name: "a.one", origin: "third-party", who: "https://one" }]);
    });
    expect(await screen.findByText("https://one")).toBeTruthy();
    act(() => {
      second = ask([{ key: "publisher:Bo", name: "b.two", origin: "community", who: "Bo" }]);
    });
    expect(await first).toBe(false);
    expect(await screen.findByText("Every community package from the publisher")).toBeTruthy();
    expect(screen.queryByText("https://one")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Allow and continue" }));
    expect(await second).toBe(true);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("outside a provider the hook says what it needs", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const Probe = () => (useApproval(), null);
    expect(() => render(<Probe />)).toThrow("useApproval needs an ApprovalProvider");
  });
});

describe("the dialog shell", () => {
  it.each([
    [false, 2],
    [true, 0],
  ])("busy %s: Escape and a press on the overlay close it %i times", (busy, closes) => {
    const onClose = vi.fn();
    render(
      <KpmDialog title="Shell" busy={busy} onClose={onClose}>
        body
      </KpmDialog>,
    );
    fireEvent.keyDown(document, { key: "Escape" });
    const overlay = screen.getByRole("dialog").parentElement!;
    fireEvent.mouseDown(overlay);
    fireEvent.mouseDown(screen.getByText("body"));
    expect(onClose).toHaveBeenCalledTimes(closes);
    expect((screen.getByRole("button", { name: "Close" }) as HTMLButtonElement).disabled).toBe(busy);
  });
});
