// @vitest-environment jsdom
// The Unity requirements of the official templates, the one-at-a-time module
// installs and the Unity tab's template rows, on a fake back end.
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { installFakeBridge, removeFakeBridge } from "../../test/fakeBridge";
import { deferred, settle } from "../../test/launcherFixture";
import type { UnityInstallsView, UnityModulesStatus } from "../kpmTypes";
import { forgetHubInstallLinks } from "../shared/useHubInstallLink";
import { moduleShortLabel } from "./moduleLabels";
import { UnityModulesNotice } from "./UnityModulesNotice";
import { UnityPage } from "./UnityPage";
import { editorMatches, requirementsOf } from "./unityRequirements";
import { byTooltip } from "../../test/byTooltip";

afterEach(() => {
  cleanup();
  removeFakeBridge();
  forgetHubInstallLinks();
});

const avatar = "com.tolmek.template.avatar";
const world = "com.tolmek.template.world";
const view = (editors: UnityInstallsView["editors"], hub = true): UnityInstallsView => ({
  hub: { installed: hub, location: hub ? "/opt/unityhub" : null, downloadUrl: "https://unity.example/hub" },
  editors,
});

describe("requirements", () => {
  it.each([
    ["6000.5.9f1", "6000.5.9f1", true],
    ["6000.5.9f1", "6000.5", true],
    ["6000.50.1f1", "6000.5", false],
    ["6000.5.9f1", "6000.5.9", false],
    ["2022.3.22f1", "2022.3.22f1.x", false],
  ])("installed %s meets %s: %s", (installed, required, ok) => {
    expect(editorMatches(installed, required)).toBe(ok);
  });

  it("both templates on one version give one requirement with the union of their modules", () => {
    const needs = requirementsOf(view([{ version: "6000.5.9f1", path: "/u", modules: ["windows-mono"] }]), [
      { template: avatar, version: "6000.5", modules: ["windows-mono", "linux-mono"] },
      { template: world, version: "6000.5", modules: ["linux-mono", "mac-il2cpp"] },
    ]);
    expect(needs).toHaveLength(1);
    expect(needs[0].modules).toEqual(["windows-mono", "linux-mono", "mac-il2cpp"]);
    expect(needs[0].editor?.path).toBe("/u");
    expect(needs[0].missing).toEqual(["linux-mono", "mac-il2cpp"]);
  });

  it.each([
    ["windows-il2cpp", "Windows IL2CPP"],
    ["mac-mono", "Mac Mono"],
    ["linux-mono", "Linux Mono"],
    ["web-wasm", "Web wasm"],
  ])("%s is shown as %s", (id, label) => {
    expect(moduleShortLabel(id)).toBe(label);
  });
});

describe("module installs", () => {
  it("one install at a time: both notices are disabled and the other names the running version", async () => {
    const answer = deferred<UnityModulesStatus>();
    const shell = installFakeBridge({ kpm_install_unity_modules: () => answer.promise });
    render(
      <>
        <UnityModulesNotice version="6000.5.9f1" missing={["windows-il2cpp"]} hubInstalled onChanged={() => {}} />
        <UnityModulesNotice version="2022.3.22f1" missing={["linux-mono"]} hubInstalled onChanged={() => {}} />
      </>,
    );
    const [first] = screen.getAllByRole("button", { name: "Install missing modules" });
    fireEvent.click(first);
    expect(screen.getByRole("button", { name: "Installing in Unity Hub…" })).toHaveProperty("disabled", true);
    expect(screen.getByRole("button", { name: "Installing modules for Unity 6000.5.9f1…" })).toHaveProperty("disabled", true);
    for (const b of screen.getAllByRole("button", { name: "Open Unity Hub" })) expect(b).toHaveProperty("disabled", true);
    expect(shell.callsOf("kpm_install_unity_modules")).toEqual([{ version: "6000.5.9f1", modules: ["windows-il2cpp"] }]);

    await act(async () => answer.resolve({ status: "missing", missing: ["windows-il2cpp", "linux-mono"] }));
    expect(
      screen.getByText(/^Unity Hub didn't add Windows Build Support \(IL2CPP\), Linux Build Support \(Mono\)\. In Unity Hub/),
    ).toBeTruthy();
    expect(screen.getAllByRole("button", { name: "Install missing modules" })).toHaveLength(2);
  });
});

describe("the Unity tab", () => {
  it("a template not in the cached listing offers no install; one without an editor does once Hub has a link", async () => {
    installFakeBridge({
      kpm_unity: () => view([{ version: "2022.3.22f1", path: "/u/2022", modules: ["windows-il2cpp", "linux-mono"] }]),
      kpm_required_editor: ({ template }) => (template === avatar ? null : "6000.5.9f1"),
      kpm_required_modules: () => [],
      kpm_hub_install_link: () => "unityhub://6000.5.9f1/abc",
    });
    render(<UnityPage />);
    await screen.findByText("/u/2022");
    await settle();
    const [avatarRow, worldRow] = screen.getAllByTestId("template-editor");
    expect(avatarRow.textContent).toContain("not in the cached listing yet");
    expect(within(avatarRow).queryByRole("button")).toBeNull();
    expect(worldRow.textContent).toContain("not installed");
    expect(within(worldRow).getByRole("button", { name: "Install" })).toBeTruthy();
    expect(byTooltip(document.body, "Build support installed").textContent).toBe("Windows IL2CPP · Linux Mono");
  });
});
