// @vitest-environment jsdom
// The Packages tab's search, the install dialog's project and repository
// checks, and the repositories' add check and counts, on a fake back end.
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { ClockContext } from "../../state/clock";
import { installFakeBridge, removeFakeBridge } from "../../test/fakeBridge";
import { deferred, settle } from "../../test/launcherFixture";
import { manualClock } from "../../test/manualClock";
import { ApprovalProvider } from "../approval/ApprovalProvider";
import type { BrowseResult, PackageListing, ProjectSummary, RepositoryView } from "../kpmTypes";
import { canAddRepository } from "../repositories/AddRepositoryDialog";
import { packageCountText, RepositoriesPage } from "../repositories/RepositoriesPage";
import { InstallPackageDialog } from "./InstallPackageDialog";
import { PackagePickerDialog, pickerDelayMs } from "./PackagePickerDialog";
import { PackagesPage } from "./PackagesPage";
import { indexPackages, searchPackages } from "./packageSearch";
import { byTooltip } from "../../test/byTooltip";

afterEach(() => {
  cleanup();
  removeFakeBridge();
});

const listing = (name: string): PackageListing => ({
  name,
  displayName: name.toUpperCase(),
  description: null,
  version: "1.0.0",
  versions: ["1.0.0"],
  origin: "community",
  repository: "https://r",
  repositoryName: null,
  publisher: null,
  unity: null,
  isTemplate: false,
  kpmType: "package",
  approved: true,
});
const browseOf = (...names: string[]): BrowseResult => ({ packages: names.map(listing), repositories: [], warnings: [] });
const repository = (url: string, o: Partial<RepositoryView> = {}): RepositoryView => ({
  url,
  name: null,
  id: null,
  builtIn: false,
  headers: [],
  approved: true,
  packageCount: 3,
  fromCache: false,
  ...o,
});
const project = (name: string, o: Partial<ProjectSummary> = {}): ProjectSummary => ({
  path: `/p/${name}`,
  name,
  exists: true,
  unityVersion: null,
  managed: true,
  needsMigration: false,
  packageCount: 0,
  error: null,
  ...o,
});

// A fake bridge whose browse answers the test gives, one per repository filter.
function browseAnsweredByHand() {
  const answers = new Map<string, ReturnType<typeof deferred<BrowseResult>>>();
  const shell = installFakeBridge({
    kpm_browse: ({ repository }) => {
      const d = deferred<BrowseResult>();
      answers.set(String(repository), d);
      return d.promise;
    },
  });
  return { answers, shell };
}

const described = (name: string, displayName: string, description: string | null): PackageListing => ({
  ...listing(name),
  displayName,
  description,
});

describe("the packages search", () => {
  it("matches the trimmed, lower-cased text in the name, display name and description joined by blanks", () => {
    const index = indexPackages([
      described("com.ava.tool", "Tool", null),
      described("com.b", "Ava Kit", "Makes things"),
      described("com.c", "Other", "For AVATARS"),
    ]);
    const names = (search: string) => searchPackages(index, search).map((p) => p.name);
    expect(names("")).toEqual(["com.ava.tool", "com.b", "com.c"]);
    expect(names("   ")).toEqual(["com.ava.tool", "com.b", "com.c"]);
    expect(names("  AVA ")).toEqual(["com.ava.tool", "com.b", "com.c"]);
    expect(names("tool tool")).toEqual(["com.ava.tool"]);
    expect(names("com.b ava")).toEqual(["com.b"]);
    expect(names("kit makes")).toEqual(["com.b"]);
    expect(names("nothing")).toEqual([]);
  });

  it("reads the list once per repository filter, searches it on the page, and drops a late older answer", async () => {
    const { answers, shell } = browseAnsweredByHand();
    render(<PackagesPage onInstall={() => {}} />);
    await settle();
    expect(shell.callsOf("kpm_browse")).toEqual([{ repository: null, search: "", refresh: false }]);
    await act(async () => answers.get("null")!.resolve({ ...browseOf("ava", "bob"), repositories: [repository("https://r")] }));
    await settle();
    expect(screen.getAllByTestId("package")).toHaveLength(2);

    const field = screen.getByRole("textbox", { name: "Search packages" });
    for (const text of ["a", "av", "ava"]) fireEvent.change(field, { target: { value: text } });
    await settle();
    expect(shell.callsOf("kpm_browse")).toHaveLength(1);
    expect(screen.getAllByTestId("package").map((r) => within(r).getByText(/^[A-Z]+$/).textContent)).toEqual(["AVA"]);
    fireEvent.change(field, { target: { value: "zzz" } });
    await settle();
    expect(screen.getByText("No packages match")).toBeTruthy();
    fireEvent.change(field, { target: { value: "" } });

    // Another filter reads again; the older read answering late changes nothing.
    fireEvent.change(screen.getByRole("combobox", { name: "Repository" }), { target: { value: "https://r" } });
    await settle();
    fireEvent.change(screen.getByRole("combobox", { name: "Repository" }), { target: { value: "" } });
    await settle();
    expect(shell.callsOf("kpm_browse").map((c) => c.repository)).toEqual([null, "https://r", null]);
    await act(async () => answers.get("null")!.resolve(browseOf("newer")));
    await act(async () => answers.get("https://r")!.resolve(browseOf("older")));
    await settle();
    expect(screen.getByText("NEWER")).toBeTruthy();
    expect(screen.queryByText("OLDER")).toBeNull();
  });

  it("the package picker asks nothing until its first search settles, then reads once and searches on the page", async () => {
    const { answers, shell } = browseAnsweredByHand();
    const clock = manualClock();
    render(
      <ClockContext.Provider value={clock}>
        <PackagePickerDialog onClose={() => {}} onPick={() => {}} />
      </ClockContext.Provider>,
    );
    await settle();
    expect(shell.callsOf("kpm_browse")).toEqual([]);
    act(() => clock.advance(pickerDelayMs));
    await settle();
    expect(shell.callsOf("kpm_browse")).toEqual([{ repository: null, search: "", refresh: false }]);
    const template = { ...listing("kit"), isTemplate: true };
    await act(async () =>
      answers.get("null")!.resolve({ ...browseOf("ava", "bob"), packages: [...browseOf("ava", "bob").packages, template] }),
    );
    await settle();
    expect(screen.getByText("BOB")).toBeTruthy();
    expect(screen.queryByText("KIT")).toBeNull();

    fireEvent.change(screen.getByRole("textbox", { name: "Search packages" }), { target: { value: "ava" } });
    act(() => clock.advance(pickerDelayMs));
    await settle();
    expect(shell.callsOf("kpm_browse")).toHaveLength(1);
    expect(screen.getByText("AVA")).toBeTruthy();
    expect(screen.queryByText("BOB")).toBeNull();
  });
});

function installDialog(projects: ProjectSummary[], repositories: RepositoryView[], repo: string | null) {
  installFakeBridge({
    kpm_projects: () => ({ projectsDir: "/p", projects }),
    kpm_repositories: () => repositories,
  });
  render(
    <ApprovalProvider>
      <InstallPackageDialog name="com.a.b" repo={repo} onClose={() => {}} />
    </ApprovalProvider>,
  );
}

const installButton = () => screen.getByRole("button", { name: "Install" }) as HTMLButtonElement;
const missingMark = () => screen.queryByText("This package comes from a repository you have not added yet.");

describe("the install dialog", () => {
  it.each([
    [" HTTPS://X/ ", "https://x", false],
    ["https://x//", "https://X", false],
    ["https://y", "https://x", true],
  ])("a link repository %j against an added %j: missing %s", async (linked, added, missing) => {
    installDialog([project("Alpha")], [repository(added)], linked);
    await screen.findByText("Alpha");
    await settle();
    expect(missingMark() !== null).toBe(missing);
    expect(installButton().disabled).toBe(missing);
  });

  it("with only MCK projects none is chosen and Install stays disabled; otherwise the first that needs none", async () => {
    installDialog([project("Old", { needsMigration: true }), project("Older", { needsMigration: true })], [], null);
    await screen.findByText("Old");
    const pressed = () => screen.queryAllByRole("button", { pressed: true });
    expect(pressed()).toHaveLength(0);
    expect(installButton().disabled).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: /Older/ }));
    expect(screen.getByText("This project was set up with MCK. Migrate it from the Projects page before installing.")).toBeTruthy();
    expect(installButton().disabled).toBe(true);
    cleanup();

    installDialog([project("Gone", { exists: false }), project("Old", { needsMigration: true }), project("New")], [], null);
    await screen.findByText("New");
    expect(screen.queryByText("Gone")).toBeNull();
    expect(within(screen.getByRole("button", { pressed: true })).getByText("New")).toBeTruthy();
    expect(installButton().disabled).toBe(false);
  });
});

describe("adding a repository", () => {
  const row = (name: string, value: string) => ({ name, value });
  it.each([
    ["https://r.example/index.json", true, [], true],
    ["  HTTP://r.example/x  ", true, [], true],
    ["https://r.example/a b", true, [], false],
    ["ftp://r.example/index.json", true, [], false],
    ["https://", true, [], false],
    ["", true, [], false],
    ["https://r.example/index.json", false, [], false],
    ["https://r.example/index.json", true, [row("X-Token", " ")], false],
    ["https://r.example/index.json", true, [row(" ", ""), row("X-Token", "t")], true],
  ])("%j trusted %s with headers %j can be added: %s", (url, trusted, rows, ok) => {
    expect(canAddRepository(url, trusted, rows, false)).toBe(ok);
  });
});

describe("the repositories list", () => {
  it.each([
    [1, "1 package"],
    [0, "0 packages"],
    [12, "12 packages"],
    [null, "Not reachable yet"],
  ])("%s reads %s", (count, text) => {
    expect(packageCountText(count)).toBe(text);
  });

  it("shows a row per repository with its trust, headers and count", async () => {
    installFakeBridge({
      kpm_repositories: () => [
        repository("https://registry", { name: "Orvane registry", builtIn: true, packageCount: 1 }),
        repository("https://far", { approved: false, packageCount: null, headers: [{ name: "X-Token", stored: false }] }),
      ],
    });
    render(<RepositoriesPage />);
    const rows = await screen.findAllByTestId("repository");
    expect(rows[0].textContent).toContain("1 package");
    expect(within(rows[0]).getByText("Built in")).toBeTruthy();
    expect(within(rows[0]).queryByRole("button", { name: "Trust" })).toBeNull();
    expect(within(rows[1]).getByText("Not reachable yet")).toBeTruthy();
    expect(byTooltip(rows[1], "No value stored").textContent).toBe("X-Token (missing)");
    expect(within(rows[1]).getByRole("button", { name: "Remove https://far" })).toBeTruthy();
  });
});
