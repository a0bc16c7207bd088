// @vitest-environment jsdom
// The installed-app rows, the move's progress state and panel, and the
// launch setup on a fake back end.
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { installFakeBridge, removeFakeBridge } from "../test/fakeBridge";
import { settle, tolmek } from "../test/launcherFixture";
import { LaunchSetupPanel } from "./LaunchSetupPanel";
import { RelocateProgressPanel } from "./RelocateProgressPanel";
import { freshRelocation, reduceRelocation, relocationPercent, type RelocationState } from "./relocation";
import { installedApp, mountSettings, settingsRecord } from "./test/settingsFixture";

afterEach(() => {
  cleanup();
  removeFakeBridge();
});

const library = () => within(screen.getByRole("navigation", { name: "Settings sections" })).getByRole("button", { name: "Library" });

describe("an installed app's row", () => {
  it("with its folder missing shows missing and Not on disk, and cannot be opened or set up", async () => {
    mountSettings(settingsRecord({ installed_apps: [installedApp({ exists: false, size_bytes: null })] }));
    await act(() => settle());
    fireEvent.click(library());
    const row = screen.getByTestId(`installed-${tolmek.id}`);
    expect(within(row).getByText("missing")).toBeTruthy();
    expect(row.textContent).toContain("Not on disk, updated");
    for (const name of ["Open", "Launch setup"]) {
      const button = within(row).getByRole("button", { name });
      expect(button).toBeDisabled();
      expect(button).toHaveAttribute("data-tooltip", "Folder is missing");
    }
  });

  it("Change location… does nothing while a game update runs", async () => {
    const { shell, launcher } = mountSettings(settingsRecord({ installed_apps: [installedApp()] }), {
      check_for_updates: () => ({ kind: "available", installed_version: "1.0.0", available_version: "1.1.0" }),
      install_updates: () => new Promise(() => {}),
    });
    await act(() => settle());
    await act(async () => {
      void launcher().installUpdates();
      await settle();
    });
    expect(launcher().updateProgress.running).toBe(true);
    fireEvent.click(library());
    const move = within(screen.getByTestId(`installed-${tolmek.id}`)).getByRole("button", { name: "Change location…" });
    expect(move).toHaveAttribute("data-tooltip", "Another operation is in progress");
    fireEvent.click(move);
    await act(() => settle());
    expect(shell.callsOf("plugin:dialog|open")).toEqual([]);
    expect(shell.callsOf("relocate_installed_app")).toEqual([]);
  });

  it("a move follows its events from the picker to Dismiss", async () => {
    const { shell } = mountSettings(settingsRecord({ installed_apps: [installedApp()] }), {
      "plugin:dialog|open": () => "/mnt/big",
      relocate_installed_app: () => null,
    });
    await act(() => settle());
    fireEvent.click(library());
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Change location…" })));
    await act(() => settle());
    expect(shell.callsOf("relocate_installed_app")).toEqual([{ appId: tolmek.id, parentDir: "/mnt/big" }]);
    const panel = screen.getByRole("region", { name: "Move progress" });
    expect(panel.textContent).toContain("Moving Tolmek");
    act(() =>
      shell.emit("relocate-progress", {
        stage: "copying",
        app_id: tolmek.id,
        bytes_done: 512,
        total_bytes: 1024,
        files_done: 1,
        total_files: 2,
        current_file: "data.pak",
      }),
    );
    expect(within(panel).getByTestId("relocate-percent").textContent).toBe("50%");
    expect(screen.getByRole("button", { name: "Change location…" })).toBeDisabled();
    act(() => shell.emit("relocate-progress", { stage: "error", app_id: tolmek.id, message: "disk full" }));
    expect(panel.textContent).toContain("Tolmek — move failed");
    expect(panel.textContent).toContain("disk full");
    fireEvent.click(within(panel).getByRole("button", { name: "Dismiss" }));
    expect(screen.queryByRole("region", { name: "Move progress" })).toBeNull();
  });
});

describe("the move's state", () => {
  it("a verifying event before any preparing starts fresh and reads Verifying complete", () => {
    const s = reduceRelocation(null, { stage: "verifying", app_id: "g", files_done: 3, total_files: 3, current_file: "" }, "binary");
    expect(s).toEqual({ ...freshRelocation("g"), stage: "verifying", message: "Verifying complete", filesDone: 3, totalFiles: 3 });
    render(<RelocateProgressPanel state={s} appName="g" onDismiss={() => {}} />);
    expect(screen.getByText("3/3 files verified")).toBeTruthy();
  });

  const state = (o: Partial<RelocationState>): RelocationState => ({ ...freshRelocation("g"), ...o });
  it.each([
    ["done", state({ stage: "done" }), 100],
    ["a copy of nothing", state({ stage: "copying", bytesDone: 0, totalBytes: 0 }), 0],
    ["half the bytes", state({ stage: "copying", bytesDone: 5, totalBytes: 10 }), 50],
    ["verifying by files", state({ stage: "verifying", filesDone: 1, totalFiles: 4 }), 25],
    ["more bytes than the total", state({ stage: "copying", bytesDone: 11, totalBytes: 10 }), 100],
  ])("the percent of %s is %s", (_, s, percent) => expect(relocationPercent(s)).toBe(percent));
});

describe("the launch setup", () => {
  const options = (executable: string | undefined, defaults: string | undefined = undefined) => ({
    values: { ...(executable !== undefined ? { executable } : {}), args: ["-vr"], env: {} },
    defaults: { ...(defaults !== undefined ? { executable: defaults } : {}), args: [], env: {} },
    customized: executable !== undefined,
  });

  it("the custom profile without an executable warns and offers no Use default", async () => {
    installFakeBridge({
      launch_profiles: () => [{ id: "custom", name: "Custom" }],
      get_selected_profile: () => null,
      get_launch_options: () => options(undefined),
    });
    render(<LaunchSetupPanel appId="g" installDir="/games/g" disabled={false} />);
    await act(() => settle());
    expect(
      screen.getByText("This game has no built-in launch mode. Choose the executable to launch so the Launch button works."),
    ).toBeTruthy();
    expect(screen.getByPlaceholderText("Choose the file to launch")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Use default" })).toBeNull();
  });

  it("Save with an empty field sends a null executable; a saved profile no longer listed selects the first", async () => {
    const shell = installFakeBridge({
      launch_profiles: () => [
        { id: "vr", name: "VR" },
        { id: "desktop", name: "Desktop" },
      ],
      get_selected_profile: () => "gone",
      get_launch_options: () => options("bin/game.sh", "Game.bin"),
      set_launch_options: ({ options: o }) => ({ values: o, defaults: { executable: "Game.bin", args: [], env: {} }, customized: false }),
    });
    render(<LaunchSetupPanel appId="g" installDir="/games/g" disabled={false} />);
    await act(() => settle());
    expect(shell.callsOf("get_launch_options")).toEqual([{ gameId: "g", profileId: "vr" }]);
    fireEvent.change(screen.getByDisplayValue("bin/game.sh"), { target: { value: "  " } });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Save" })));
    expect(shell.callsOf("set_launch_options")).toEqual([
      { gameId: "g", profileId: "vr", options: { executable: null, args: ["-vr"], env: {} } },
    ]);
  });

  it.each([
    ["/games/g/bin/run.sh", "bin/run.sh"],
    ["/games/G/bin/run.sh", "/games/G/bin/run.sh"],
    ["/elsewhere/run.sh", "/elsewhere/run.sh"],
  ])("a chosen file %s is entered as %s", async (chosen, entered) => {
    const shell = installFakeBridge({
      launch_profiles: () => [{ id: "vr", name: "VR" }],
      get_selected_profile: () => "vr",
      get_launch_options: () => options(undefined, "Game.bin"),
      "plugin:dialog|open": () => chosen,
    });
    render(<LaunchSetupPanel appId="g" installDir="/games/g" disabled={false} />);
    await act(() => settle());
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Browse" })));
    expect(screen.getByPlaceholderText("Game.bin")).toHaveValue(entered);
    expect(shell.callsOf("plugin:dialog|open")[0]).toEqual({
      options: { directory: false, multiple: false, title: "Choose the executable to launch", defaultPath: "/games/g" },
    });
  });
});
