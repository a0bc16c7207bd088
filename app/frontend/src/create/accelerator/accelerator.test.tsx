// @vitest-environment jsdom
// The Accelerator's clear dialog, setup dialog, status text and password
// generator, on a fake back end.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { installFakeBridge, removeFakeBridge } from "../../test/fakeBridge";
import { settle } from "../../test/launcherFixture";
import { AcceleratorClearDialog } from "./AcceleratorClearDialog";
import { AcceleratorSetupDialog } from "./AcceleratorSetupDialog";
import type { AcceleratorProject, AcceleratorStatus } from "./acceleratorTypes";
import { describeAccelerator } from "./describeAccelerator";
import { generatePassword, passwordAlphabet } from "./generatePassword";
import { canStartInstall, firstSetupStep } from "./installCommand";

afterEach(() => {
  cleanup();
  removeFakeBridge();
});

const project = (name: string, prefix: string): AcceleratorProject => ({
  path: `/p/${name}`,
  name,
  supported: true,
  linked: true,
  unityVersion: null,
  managed: false,
  namespacePrefix: prefix,
  endpoint: null,
  importResultCaching: null,
  openInUnity: false,
  error: null,
});

const status = (o: Partial<AcceleratorStatus> = {}): AcceleratorStatus => ({
  installed: true,
  local: true,
  endpoint: "127.0.0.1:10080",
  running: true,
  version: "1.2.3+abc",
  service: { name: "Unity Accelerator", state: "running" },
  platform: "windows",
  canInstallHere: true,
  installDir: "C:/Accelerator",
  storageDir: null,
  adminUsername: null,
  termsAccepted: true,
  installerPath: null,
  dashboardUrl: null,
  linkedCount: 2,
  release: {
    version: "1.2.3",
    date: "2026-11-01",
    url: "https://unity.example/acc.exe",
    fileName: "acc.exe",
    downloadsPage: "https://unity.example/downloads",
    docsUrl: "https://unity.example/docs",
    termsUrl: "https://unity.example/terms",
    teamsTermsUrl: "https://unity.example/teams-terms",
  },
  prefs: { enabled: true, importResultCaching: true, perProjectNamespaces: false },
  projects: [project("Alpha", "alpha"), project("Beta", "beta")],
  storage: null,
  metrics: null,
  executable: null,
  protobufPort: 10080,
  httpPort: 80,
  adminPasswordStored: false,
  ...o,
});

const clearResult = (view: AcceleratorStatus) => ({ view, namespaces: ["alpha"], deletedDirs: [], output: "" });

describe("clearing the cache", () => {
  it.each([
    [[], null],
    [["alpha"], ["beta"]],
  ])("artifacts with the names %j unticked sends prefixes %j", async (untick, prefixes) => {
    const view = status();
    const shell = installFakeBridge({ accelerator_clear: () => clearResult(view) });
    render(<AcceleratorClearDialog view={view} onClose={() => {}} onCleared={() => {}} />);
    fireEvent.click(screen.getByRole("radio", { name: /Imported assets/ }));
    for (const name of untick) fireEvent.click(screen.getByRole("checkbox", { name }));
    fireEvent.click(screen.getByRole("button", { name: "Clear imported assets" }));
    expect(await screen.findByText(/^Cleared 1 namespace\. Unity rebuilds/)).toBeTruthy();
    expect(shell.callsOf("accelerator_clear")).toEqual([{ request: { scope: "artifacts", prefixes } }]);
  });

  it("while stopped, everything on Windows with a service is allowed and any other scope is not", () => {
    installFakeBridge();
    render(
      <AcceleratorClearDialog
        view={status({ running: false, service: { name: "Unity Accelerator", state: "stopped" } })}
        onClose={() => {}}
        onCleared={() => {}}
      />,
    );
    const note = "The Accelerator has to be running to clear its cache this way. Start it first.";
    for (const [scope, button] of [
      [/Compiled shaders/, "Clear compiled shaders"],
      [/Import metadata/, "Clear import metadata"],
    ] as const) {
      fireEvent.click(screen.getByRole("radio", { name: scope }));
      expect(screen.getByRole("button", { name: button })).toHaveProperty("disabled", true);
      expect(screen.getByText(note)).toBeTruthy();
    }
    fireEvent.click(screen.getByRole("radio", { name: /Everything/ }));
    expect(screen.getByRole("button", { name: "Clear everything" })).toHaveProperty("disabled", false);
    expect(screen.queryByText(note)).toBeNull();
  });
});

describe("setting up", () => {
  it.each([
    [status({ installed: true, termsAccepted: false }), "connect"],
    [status({ installed: false, termsAccepted: true }), "download"],
    [status({ installed: false, termsAccepted: false }), "about"],
  ])("the first step of %#", (view, step) => {
    expect(firstSetupStep(view)).toBe(step);
  });

  it.each([
    ["unattended", "creator", "1234567", false],
    ["unattended", "creator", "12345678", true],
    ["unattended", "  ", "12345678", false],
    ["interactive", "", "1234567", true],
  ] as const)("%s with user %j and password %j can install: %s", (mode, user, password, ok) => {
    expect(canStartInstall(mode, user, password, false)).toBe(ok);
  });

  it("a Windows download signed by another signer keeps Continue disabled and names the signer", async () => {
    const view = status({ installed: false });
    installFakeBridge({
      accelerator_download: () => ({
        path: "/tmp/acc.exe",
        bytes: 2048,
        signature: { unity: false, state: "unsigned", signer: "Someone Else Ltd", reason: null },
      }),
      accelerator_status: () => ({ ...view, installerPath: "/tmp/acc.exe" }),
    });
    render(<AcceleratorSetupDialog view={view} onClose={() => {}} onChanged={() => {}} />);
    fireEvent.click(screen.getByRole("button", { name: "Download from Unity" }));
    expect(
      await screen.findByText(
        "This file is not signed by Unity (signed by Someone Else Ltd): it will not be run. Try the download again, or get the installer from Unity's download page.",
      ),
    ).toBeTruthy();
    await settle();
    expect(screen.getByRole("button", { name: "Continue" })).toHaveProperty("disabled", true);
  });

  it("a finished outcome shows the installer's exit code; quick install needs eight password characters", async () => {
    const view = status({ installed: false, installerPath: "/tmp/acc.exe" });
    installFakeBridge({ accelerator_install: () => ({ status: "finished", exitCode: 1603, view }) });
    render(<AcceleratorSetupDialog view={view} onClose={() => {}} onChanged={() => {}} />);
    fireEvent.click(screen.getByRole("button", { name: /Install/ }));
    const password = screen.getByLabelText("Dashboard password");
    fireEvent.change(password, { target: { value: "1234567" } });
    expect(screen.getByRole("button", { name: "Install" })).toHaveProperty("disabled", true);
    fireEvent.click(screen.getByRole("radio", { name: /Run Unity's installer myself/ }));
    const open = screen.getByRole("button", { name: "Open Unity's installer" });
    expect(open).toHaveProperty("disabled", false);
    await act(async () => fireEvent.click(open));
    expect(await screen.findByText(/^Unity's installer finished \(exit code 1603\)/)).toBeTruthy();
  });

  // A bridge answer that fails the first time and then gives `then`.
  const failOnce = (error: string, then: () => unknown) => {
    let failed = false;
    return () => {
      if (failed) return then();
      failed = true;
      throw error;
    };
  };

  it("a failed action shows under the steps and keeps the step; the next success clears it, moves on and reports the view", async () => {
    const view = status({ installed: false, termsAccepted: false });
    const accepted = { ...view, termsAccepted: true };
    const shell = installFakeBridge({ accelerator_accept_terms: failOnce("disk is read-only", () => accepted) });
    const changed: AcceleratorStatus[] = [];
    render(<AcceleratorSetupDialog view={view} onClose={() => {}} onChanged={(v) => changed.push(v)} />);
    fireEvent.click(screen.getByRole("checkbox", { name: "Accept Unity's terms" }));
    fireEvent.click(screen.getByRole("button", { name: "Accept and continue" }));
    expect(await screen.findByText("disk is read-only")).toBeTruthy();
    expect(screen.getByText("What Unity Accelerator does")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Accept and continue" }));
    expect(await screen.findByText("Download Unity's installer")).toBeTruthy();
    expect(screen.queryByText("disk is read-only")).toBeNull();
    expect(changed).toEqual([accepted]);
    expect(shell.callsOf("accelerator_accept_terms")).toEqual([{ accepted: true }, { accepted: true }]);
  });

  it("a failed download says so in its own box, and starting it clears the dialog's last failure", async () => {
    const view = status({ installed: false });
    installFakeBridge({
      accelerator_status: () => {
        throw "the status is not readable";
      },
      accelerator_download: () => {
        throw "connection reset";
      },
    });
    render(<AcceleratorSetupDialog view={view} onClose={() => {}} onChanged={() => {}} />);
    fireEvent.click(screen.getByRole("button", { name: "Check again" }));
    expect(await screen.findByText("the status is not readable")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Download from Unity" }));
    expect(await screen.findByText("The download did not finish")).toBeTruthy();
    expect(screen.getByText("connection reset")).toBeTruthy();
    expect(screen.queryByText("the status is not readable")).toBeNull();
    expect(screen.getByRole("button", { name: "Continue" })).toHaveProperty("disabled", true);
  });

  it("a folder pick that fails shares the installer's box until the install starts; the request carries the fields trimmed", async () => {
    const view = status({ installed: false, installerPath: "/tmp/acc.exe" });
    const shell = installFakeBridge({
      "plugin:dialog|open": () => {
        throw "no file chooser";
      },
      accelerator_install: () => ({ status: "cancelled" }),
    });
    render(<AcceleratorSetupDialog view={view} onClose={() => {}} onChanged={() => {}} />);
    fireEvent.click(screen.getByRole("button", { name: /Install/ }));
    fireEvent.change(screen.getByPlaceholderText(/Empty: Unity's default folder/), { target: { value: "   " } });
    fireEvent.change(screen.getByRole("textbox", { name: /Dashboard user name/ }), { target: { value: "  ada  " } });
    fireEvent.change(screen.getByLabelText("Dashboard password"), { target: { value: "correct horse" } });
    fireEvent.click(screen.getByRole("button", { name: "Browse" }));
    expect(await screen.findByText("The installer could not be run")).toBeTruthy();
    expect(screen.getByText("no file chooser")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Install" }));
    expect(await screen.findByText("The administrator prompt was dismissed, so nothing was installed.")).toBeTruthy();
    expect(screen.queryByText("no file chooser")).toBeNull();
    expect(shell.callsOf("accelerator_install")).toEqual([
      {
        request: { mode: "unattended", storageDir: null, adminUsername: "ada", adminPassword: "correct horse", usageStatistics: true },
      },
    ]);
  });

  it("connecting: a switch sends its one setting and shows the view it gets back, and Connect now links every project", async () => {
    const view = status();
    const shell = installFakeBridge({
      accelerator_set_prefs: () => ({ ...view, prefs: { ...view.prefs, importResultCaching: false } }),
      accelerator_link: () => ({ view: { ...view, linkedCount: 1 } }),
    });
    render(<AcceleratorSetupDialog view={view} onClose={() => {}} onChanged={() => {}} />);
    const importResults = screen.getByRole("switch", { name: "Also cache import results" });
    fireEvent.click(importResults);
    await settle();
    expect(importResults.getAttribute("aria-checked")).toBe("false");
    expect(shell.callsOf("accelerator_set_prefs")).toEqual([{ update: { importResultCaching: false } }]);
    fireEvent.click(screen.getByRole("button", { name: "Connect now" }));
    expect(await screen.findByText("1 of 2 connected to 127.0.0.1:10080.")).toBeTruthy();
    expect(shell.callsOf("accelerator_link")).toEqual([{ path: null }]);
  });
});

describe("the status text", () => {
  it.each([
    [null, "Checking"],
    [status({ local: false, installed: false, endpoint: "10.0.0.5:10080", running: true }), "Using 10.0.0.5:10080"],
    [status({ local: false, endpoint: "10.0.0.5:10080", running: false }), "10.0.0.5:10080 is not answering"],
    [status({ installed: false }), "Not installed"],
    [status(), "Running v1.2.3"],
    [status({ running: false, service: { name: "Unity Accelerator", state: "pending" } }), "Starting or stopping v1.2.3"],
    [status({ running: false, service: null, version: null }), "Installed, not running"],
  ])("%# reads %s", (view, title) => {
    expect(describeAccelerator(view).title).toBe(title);
  });
});

describe("the dashboard password", () => {
  it("skips every byte at or above 228 and takes the rest modulo 57", () => {
    const script = [228, 255, 0, 56, 57, 227, ...Array(30).fill(1)];
    let at = 0;
    const bytes = (n: number) => Uint8Array.from({ length: n }, () => script[at++ % script.length]);
    const password = generatePassword(bytes);
    expect(password).toHaveLength(20);
    const a = passwordAlphabet;
    expect(password.slice(0, 4)).toBe(a[0] + a[56] + a[0] + a[227 % 57]);
    expect(password.slice(4)).toBe(a[1].repeat(16));
  });

  it("never holds I, O, l, 0 or 1", () => {
    for (let i = 0; i < 50; i++) expect(generatePassword()).toMatch(/^[^IOl01]{20}$/);
  });
});
