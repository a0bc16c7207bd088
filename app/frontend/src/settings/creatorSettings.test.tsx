// @vitest-environment jsdom
// The API keys card on a fake back end, and the address checks of the
// registry and Accelerator cards.
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import type { Profile } from "../api/types";
import { ClockContext } from "../state/clock";
import { installFakeBridge, removeFakeBridge } from "../test/fakeBridge";
import { settle } from "../test/launcherFixture";
import { manualClock } from "../test/manualClock";
import { isAcceleratorAddress, isRegistryOverride } from "./addressChecks";
import type { ApiKeyRecord } from "./apiKeysApi";
import { keyDate } from "./apiKeyScopes";
import { AcceleratorSettings } from "./AcceleratorSettings";
import { ApiKeysSettings } from "./ApiKeysSettings";

afterEach(() => {
  cleanup();
  removeFakeBridge();
});

const profile = (tags: string[]): Profile => ({
  id: "u1",
  name: "Ada",
  username: "ada",
  picture: null,
  badges: [],
  tags,
  staff: false,
  has_access: true,
});
const record = (id: string, o: Partial<ApiKeyRecord> = {}): ApiKeyRecord => ({
  id,
  name: `key ${id}`,
  prefix: "ork_abcd",
  scopes: ["kpm_read"],
  status: "active",
  created_at: "2026-12-01T10:00:00Z",
  expires_at: null,
  last_used_at: null,
  revoked_at: null,
  ...o,
});

function card(tags: string[], keys: ApiKeyRecord[] = []) {
  const clock = manualClock(Date.parse("2026-12-17T12:00:00Z"));
  const shell = installFakeBridge({
    list_api_keys: () => keys,
    kpm_cli_key_status: () => ({ stored: false, prefix: null }),
    create_api_key: ({ name }) => ({ key: "ork_abcd_full_secret", api_key: record("new", { name: String(name) }) }),
    revoke_api_key: ({ id }) => record(String(id), { status: "revoked" }),
  });
  render(
    <ClockContext.Provider value={clock}>
      <ApiKeysSettings profile={profile(tags)} signedIn />
    </ClockContext.Provider>,
  );
  return shell;
}

describe("API keys", () => {
  it("a profile without the creator tags gets no scopes, the note, and no Create key", async () => {
    card([]);
    fireEvent.click(await screen.findByRole("button", { name: "New key" }));
    fireEvent.change(screen.getByPlaceholderText("GitHub Actions"), { target: { value: "CI" } });
    expect(screen.queryAllByRole("checkbox")).toHaveLength(0);
    expect(screen.getByText("Package scopes need the studio, member or tk:creator tag on your account.")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Create key" })).toHaveProperty("disabled", true);
  });

  it.each([
    ["Never", null],
    ["90 days", new Date(Date.parse("2026-12-17T12:00:00Z") + 90 * 86_400_000).toISOString()],
  ])("%s sends expiresAt %s", async (choice, expires) => {
    const shell = card(["tk:creator"]);
    fireEvent.click(await screen.findByRole("button", { name: "New key" }));
    fireEvent.change(screen.getByPlaceholderText("GitHub Actions"), { target: { value: " CI " } });
    fireEvent.click(screen.getByRole("button", { name: choice }));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Create key" })));
    expect(shell.callsOf("create_api_key")).toEqual([{ name: "CI", scopes: ["kpm_read"], expiresAt: expires }]);
  });

  it("a key never used reads never; revoking the key just created hides its box", async () => {
    card(["studio"], [record("old", { last_used_at: null, expires_at: "soon-ish" })]);
    const old = await screen.findByTestId("api-key");
    expect(old.textContent).toContain("last used never, expires soon-ish");
    fireEvent.click(screen.getByRole("button", { name: "New key" }));
    fireEvent.change(screen.getByPlaceholderText("GitHub Actions"), { target: { value: "CI" } });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Create key" })));
    expect(screen.getByText("Key created: CI")).toBeTruthy();
    const fresh = screen.getAllByTestId("api-key")[0];
    fireEvent.click(within(fresh).getByRole("button", { name: "Revoke" }));
    await act(async () => fireEvent.click(within(fresh).getByRole("button", { name: "Revoke" })));
    await settle();
    expect(screen.queryByText("Key created: CI")).toBeNull();
    expect(screen.getAllByTestId("api-key")[0].textContent).toContain("revoked");
  });

  it.each([
    ["", "-"],
    ["not a date", "not a date"],
  ])("the date %j reads %j", (text, shown) => {
    expect(keyDate(text)).toBe(shown);
  });
});

describe("address checks", () => {
  it.each([
    ["", true],
    ["http://127.0.0.1:8787", true],
    ["HTTPS://registry.example", true],
    ["ftp://x", false],
    ["https://", false],
    ["https://a b", false],
  ])("registry override %j is valid: %s", (text, ok) => {
    expect(isRegistryOverride(text)).toBe(ok);
  });

  it.each([
    ["", true],
    ["192.168.1.20:10080", true],
    ["accel.local:1", true],
    ["192.168.1.20:100800", false],
    ["http://192.168.1.20:10080", false],
    ["192.168.1.20", false],
    ["a b:10080", false],
  ])("Accelerator address %j is valid: %s", (text, ok) => {
    expect(isAcceleratorAddress(text)).toBe(ok);
  });
});

describe("the Accelerator card", () => {
  it("installed and local without a Windows service, the service row offers Open folder", async () => {
    const shell = installFakeBridge({
      accelerator_status: () => ({
        installed: true,
        local: true,
        endpoint: "127.0.0.1:10080",
        running: true,
        version: "1.2.3",
        service: null,
        platform: "linux",
        canInstallHere: false,
        installDir: "/opt/accelerator",
        storageDir: null,
        adminUsername: null,
        termsAccepted: true,
        installerPath: null,
        dashboardUrl: null,
        linkedCount: 0,
        release: { version: "1.2.3", date: "", url: "", fileName: "" },
        prefs: { enabled: true, importResultCaching: true, perProjectNamespaces: false },
        projects: [],
        storage: null,
        metrics: null,
      }),
      accelerator_open: () => null,
    });
    render(<AcceleratorSettings />);
    fireEvent.click(await screen.findByRole("button", { name: "Open folder" }));
    expect(screen.queryByRole("button", { name: "Start" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Restart" })).toBeNull();
    await settle();
    expect(shell.callsOf("accelerator_open")).toEqual([{ what: "install" }]);
  });
});
