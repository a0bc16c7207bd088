// @vitest-environment jsdom
// The settings view on a fake back end: the developer unlock, the switches
// that cannot be used, the connected apps' grants and expiry, and the Steam
// banner's dismissal.
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { removeFakeBridge } from "../test/fakeBridge";
import { settle } from "../test/launcherFixture";
import { manualClock } from "../test/manualClock";
import { formatUnixDate } from "./peerAccess";
import { projectPathKey } from "./projectPathKey";
import { mountSettings, noPeers, settingsRecord } from "./test/settingsFixture";
import type { AccessGrant } from "./settingsTypes";
import { SteamShortcutBanner } from "./SteamShortcutBanner";
import { createSteamStatusStore, type RestartStatus } from "./steamStatusStore";

afterEach(() => {
  cleanup();
  removeFakeBridge();
});

const tab = (name: string) => within(screen.getByRole("navigation", { name: "Settings sections" })).queryByRole("button", { name });

async function shown() {
  await act(() => settle());
}

describe("the developer unlock", () => {
  it("counts down from the second click and turns developer mode on at the fifth", async () => {
    const { shell } = mountSettings();
    await shown();
    fireEvent.click(tab("About")!);
    const version = screen.getByTestId("about-version");
    fireEvent.click(version);
    expect(version.textContent).toBe("v0.6.37");
    fireEvent.click(version);
    expect(version.textContent).toBe("v0.6.373 more…");
    fireEvent.click(version);
    fireEvent.click(version);
    expect(version.textContent).toContain("1 more…");
    expect(shell.callsOf("set_dev_mode")).toEqual([]);
    fireEvent.click(version);
    await shown();
    expect(shell.callsOf("set_dev_mode")).toEqual([{ enabled: true }]);
    expect(version.textContent).toBe("v0.6.37");
    expect(tab("Developer")).toBeTruthy();
  });

  it("does nothing while developer mode is on", async () => {
    const { shell } = mountSettings(settingsRecord({ dev_mode: true }));
    await shown();
    fireEvent.click(tab("About")!);
    for (let i = 0; i < 6; i++) fireEvent.click(screen.getByTestId("about-version"));
    expect(screen.getByTestId("about-version").textContent).toBe("v0.6.37");
    expect(shell.callsOf("set_dev_mode")).toEqual([]);
  });

  it("turning developer mode off on its own tab shows General", async () => {
    mountSettings(settingsRecord({ dev_mode: true }), { kpm_prefs: () => ({ registryUrl: "http://127.0.0.1:9" }) });
    await shown();
    fireEvent.click(tab("Developer")!);
    await act(async () => fireEvent.click(screen.getByRole("switch", { name: "Developer mode" })));
    await shown();
    expect(tab("Developer")).toBeNull();
    expect(tab("General")).toHaveAttribute("aria-current", "page");
    expect(screen.getByRole("region", { name: "Startup" })).toBeTruthy();
  });
});

describe("words of this desktop", () => {
  it("no section speaks of another system's installer, Start menu, hub pages or PC", async () => {
    mountSettings(settingsRecord(), { kpm_prefs: () => ({ registryUrl: "http://127.0.0.1:9" }) });
    await shown();
    for (const name of ["General", "Library"]) {
      fireEvent.click(tab(name)!);
      await shown();
      expect(document.body.textContent).not.toMatch(/this PC|Start menu|from the installer|hub page/);
    }
  });
});

describe("the settings alert", () => {
  it("a failed switch's error goes once the settings load again", async () => {
    const { shell } = mountSettings(settingsRecord({ dev_mode: true }), {
      kpm_prefs: () => ({ registryUrl: "http://127.0.0.1:9" }),
      set_dev_mode: () => Promise.reject("settings.json is read-only"),
    });
    await shown();
    fireEvent.click(tab("Developer")!);
    await act(async () => fireEvent.click(screen.getByRole("switch", { name: "Developer mode" })));
    await shown();
    expect(screen.getByRole("alert").textContent).toContain("settings.json is read-only");
    act(() => shell.emit("relocate-progress", { stage: "done", app_id: "x", new_install_dir: "/mnt/big/x" }));
    await shown();
    expect(screen.queryByText("Could not load settings")).toBeNull();
  });
});

describe("controls that cannot be used", () => {
  it("an autostart state that could not be read leaves its switch disabled and off", async () => {
    mountSettings(settingsRecord(), {
      "plugin:autostart|is_enabled": () => {
        throw "autostart entry unreadable";
      },
    });
    await shown();
    const sw = screen.getByRole("switch", { name: "Start on Boot" });
    expect(sw).toBeDisabled();
    expect(sw).toHaveAttribute("aria-checked", "false");
    expect(screen.getByText("autostart entry unreadable")).toBeTruthy();
  });

  it("a test notification the desktop cannot show says so, and one it shows clears that", async () => {
    let failure: string | null = "no notification service answered: The name org.freedesktop.Notifications was not provided";
    const { shell } = mountSettings(settingsRecord(), {
      "plugin:notification|notify": () => {
        if (failure) throw failure;
        return null;
      },
    });
    await shown();
    const send = screen.getByRole("button", { name: "Send test notification" });
    await act(async () => fireEvent.click(send));
    await shown();
    expect(shell.callsOf("plugin:notification|notify")).toEqual([
      { options: { title: "Orvane Launcher", body: "Notifications are working." } },
    ]);
    expect(screen.getByText(`The notification could not be shown: ${failure}`)).toBeTruthy();
    failure = null;
    await act(async () => fireEvent.click(send));
    await shown();
    expect(screen.queryByText(/The notification could not be shown/)).toBeNull();
  });

  it.each([
    [null, true],
    [0, true],
    [4096, false],
  ])("Clear cache with a cache of %s bytes is disabled: %s", async (size, disabled) => {
    mountSettings(settingsRecord({ ugc_cache_size_bytes: size }));
    await shown();
    fireEvent.click(tab("Library")!);
    expect(screen.getByRole("button", { name: "Clear cache" }).hasAttribute("disabled")).toBe(disabled);
  });
});

describe("connected apps", () => {
  const grant = (pid: number, projectPath: string, o: Partial<AccessGrant> = {}): AccessGrant => ({
    identity: {
      pid,
      startedAt: String(1000 + pid),
      imagePath: "/opt/unity/Editor/Unity",
      imageName: "Unity",
      signature: { state: "unsigned", reason: "not signed" },
      commandLine: null,
      projectPathFromCommandLine: null,
      sameLogonSession: true,
      sameUser: true,
    },
    grantedAt: 1_765_000_000,
    purpose: null,
    clientName: "tolmek-sdk",
    projectPath,
    projectPathVerified: true,
    standing: true,
    expiresAt: null,
    connected: true,
    ...o,
  });

  it("a switched-off channel says how to reach the hidden Developer section", async () => {
    mountSettings(settingsRecord(), {
      get_session_channel: () => ({ enabled: false, address: null, error: null }),
      list_peer_access: () => ({ ...noPeers, channel: { enabled: false, address: null, error: null } }),
    });
    await shown();
    fireEvent.click(tab("Connected apps")!);
    expect(screen.getByRole("status").textContent).toBe(
      "The session channel is switched off in the Developer section, so nothing can ask. To show that section, click the version in About five times.",
    );
  });

  it("a project without expiry expires 30 days after it was added; standing grants match its path exactly", async () => {
    const added = 1_765_000_000;
    mountSettings(settingsRecord(), {
      list_peer_access: () => ({
        ...noPeers,
        granted: [grant(41, "/p/Game/"), grant(42, "/p/game")],
        allowedProjects: [{ projectPath: "/p/Game", signer: "unsigned", addedAt: added }],
      }),
    });
    await shown();
    fireEvent.click(tab("Connected apps")!);
    const row = screen.getByTestId("allowed-/p/Game");
    expect(row.textContent).toContain(`Expires ${formatUnixDate(added + 2_592_000)}`);
    expect(row.textContent).toContain("Unity (says it is Tolmek SDK)");
    expect(within(row).getByText("Connected")).toBeTruthy();
    fireEvent.click(within(row).getByRole("button", { name: "Details" }));
    expect(within(row).getByText("Process id").nextSibling?.textContent).toBe("41");
    // A standing grant of another folder has no row of its own.
    expect(screen.queryByTestId("grant-42-1042")).toBeNull();
  });

  it.each([
    ["/p/Game/", "/p/Game"],
    ["/p//Game/./x/..", "/p/Game"],
    ["/p/game", "/p/game"],
    ["C:\\P\\Game", "C:\\P\\Game"],
    ["/..", "/"],
  ])("the path %s reduces to %s", (path, key) => expect(projectPathKey(path)).toBe(key));
});

describe("the Steam banner", () => {
  it("once dismissed stays hidden until a poll finds nothing pending and a later change is pending again", async () => {
    let answer: RestartStatus = { pending: true, restart_blocked: null };
    const store = createSteamStatusStore({ steamShortcutStatus: async () => answer, restartSteam: async () => ({}) }, manualClock());
    render(<SteamShortcutBanner variant="banner" store={store} />);
    await act(() => settle());
    expect(screen.getByRole("status").textContent).toContain("To add TOLMEK to your Steam and SteamVR libraries");
    fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    expect(screen.queryByRole("status")).toBeNull();
    await act(() => store.poll());
    expect(screen.queryByRole("status")).toBeNull();
    answer = {};
    await act(() => store.poll());
    answer = { pending: false, restart_blocked: "TOLMEK is running in Steam" };
    await act(() => store.poll());
    const banner = screen.getByRole("status");
    expect(banner.textContent).toContain("To take TOLMEK out of your Steam and SteamVR libraries");
    expect(within(banner).getByRole("button", { name: "Restart Steam" })).toBeDisabled();
  });
});

describe("About's update line", () => {
  it.each([
    [
      "a build without an update key",
      "This build takes no self-updates: it was built without an update key.",
      "This build takes no self-updates",
      null,
    ],
    ["a failed check", "feed unreachable", "Check failed", "Couldn't check for updates: feed unreachable"],
  ])("%s", async (_, error, line, warning) => {
    mountSettings(settingsRecord(), {
      check_self_update: () => ({ available: false, current_version: "0.6.37", latest_version: null, notes: null, ready: false, error }),
    });
    await shown();
    fireEvent.click(tab("About")!);
    const check = screen.queryByRole("button", { name: "Check for updates" });
    if (check) fireEvent.click(check);
    await shown();
    expect(screen.getByText(line)).toBeTruthy();
    expect(screen.queryByText(/^Couldn't check for updates/)?.textContent ?? null).toBe(warning);
    // Checking again cannot change how the build was made.
    expect(!!screen.queryByRole("button", { name: "Check for updates" })).toBe(warning !== null);
  });
});
