// The approval loop, the project-change loop and project creation over a
// fake back end that keeps asking.
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, removeFakeBridge } from "../../test/fakeBridge";
import type { ChangeOutcome, PendingApproval } from "../kpmTypes";
import { applyProjectChange } from "./applyProjectChange";
import { createProject } from "./createProject";
import { withApprovals } from "./withApprovals";

afterEach(() => removeFakeBridge());

const item = (key: string): PendingApproval => ({ key, name: `pkg.${key}`, origin: "community", who: key });
const asking = (round: number): ChangeOutcome => ({ status: "needsApproval", items: [item(`k${round}`)], install: [] });
const applied: ChangeOutcome = {
  status: "applied",
  installed: [["a", "1.0.0"]],
  removed: [],
  unchanged: 0,
  upmSet: [],
  upmRemoved: [],
  legacyRemoved: [],
  warnings: [],
};
const choose: ChangeOutcome = { status: "chooseRepository", name: "a", repositories: ["https://r1", "https://r2"] };

describe("the approval loop", () => {
  it("asks four times, then fails without a fifth call", async () => {
    const calls: string[][] = [];
    const ask = vi.fn(async () => true);
    const run = withApprovals(ask, async (approve) => {
      calls.push(approve);
      return asking(calls.length);
    });
    await expect(run).rejects.toThrow("the packages still need approval after asking");
    expect(ask).toHaveBeenCalledTimes(4);
    expect(calls).toEqual([[], ["k1"], ["k1", "k2"], ["k1", "k2", "k3"]]);
  });

  it("sends [] first and the keys of both rounds in round three; a refusal ends with null", async () => {
    const calls: string[][] = [];
    const answers = [asking(1), asking(2), applied];
    expect(
      await withApprovals(
        async () => true,
        async (approve) => (calls.push(approve), answers[calls.length - 1]),
      ),
    ).toBe(applied);
    expect(calls).toEqual([[], ["k1"], ["k1", "k2"]]);

    const refused = withApprovals(
      async () => false,
      async () => asking(1),
    );
    expect(await refused).toBeNull();
  });
});

describe("a project change", () => {
  it("asks for a repository at most three times for an add, and sends the chosen one", async () => {
    const shell = installFakeBridge({ kpm_project_change: () => choose });
    const chooser = vi.fn(async (_: string, repos: string[]) => repos[1]);
    const run = applyProjectChange(async () => true, chooser, "/p", { kind: "add", name: "a" });
    await expect(run).rejects.toThrow("the package still needs a repository after choosing one");
    expect(chooser).toHaveBeenCalledTimes(3);
    const sent = shell.callsOf("kpm_project_change");
    expect(sent).toHaveLength(3);
    expect(sent[0]).toEqual({ path: "/p", op: { kind: "add", name: "a" }, approve: [] });
    expect(sent[1].op).toEqual({ kind: "add", name: "a", repository: "https://r2" });
  });

  it("never asks for a repository for an upgrade, and a declined choice gives null", async () => {
    installFakeBridge({ kpm_project_change: () => choose });
    const chooser = vi.fn(async () => null);
    expect(await applyProjectChange(async () => true, chooser, "/p", { kind: "upgrade" })).toEqual(choose);
    expect(chooser).not.toHaveBeenCalled();
    expect(await applyProjectChange(async () => true, chooser, "/p", { kind: "add", name: "a" })).toBeNull();
  });

  it("starts a fresh approval loop after each repository choice", async () => {
    const answers = [asking(1), choose, asking(2), applied];
    const shell = installFakeBridge({ kpm_project_change: () => answers.shift() });
    const outcome = await applyProjectChange(
      async () => true,
      async (_, r) => r[0],
      "/p",
      { kind: "add", name: "a" },
    );
    expect(outcome).toEqual(applied);
    expect(shell.callsOf("kpm_project_change").map((c) => c.approve)).toEqual([[], ["k1"], [], ["k2"]]);
  });
});

describe("creating a project", () => {
  const created = (resolve: ChangeOutcome) => ({
    status: "created",
    path: "/projects/Test",
    template: "com.tolmek.template.avatar",
    templateVersion: "1.0.0",
    imports: [],
    warnings: [],
    editor: { version: null, revision: null, installed: null, hubInstallUrl: null },
    resolve,
  });

  it("asks for the template's sources with the pending outcome first, then resolves the new project", async () => {
    const shell = installFakeBridge({
      kpm_create_project: () => created(asking(1)),
      kpm_project_change: () => applied,
    });
    const asked: string[][] = [];
    const result = await createProject(async (items) => (asked.push(items.map((i) => i.key)), true), {
      template: "com.tolmek.template.avatar",
      parentDir: "/projects",
      name: "Test",
    });
    expect(result?.resolve).toEqual(applied);
    expect(asked).toEqual([["k1"]]);
    expect(shell.callsOf("kpm_create_project")[0]).toEqual({
      request: { template: "com.tolmek.template.avatar", parentDir: "/projects", name: "Test", unity: null, approve: [] },
    });
    expect(shell.callsOf("kpm_project_change")).toEqual([{ path: "/projects/Test", op: { kind: "resolve" }, approve: ["k1"] }]);
  });

  it("keeps the pending outcome when the sources are refused", async () => {
    installFakeBridge({ kpm_create_project: () => created(asking(1)) });
    const result = await createProject(async () => false, { template: "t", parentDir: "/p", name: "n" });
    expect(result?.resolve).toEqual(asking(1));
  });
});
