// @vitest-environment jsdom
import { act, cleanup, render, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { removeFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { accessRequest, backEnd, config, settle, tolmek } from "../test/launcherFixture";
import { manualClock } from "../test/manualClock";
import { ChunkMapModel } from "./chunkMapModel";
import { ClockContext } from "./clock";
import { LauncherProvider, useLauncher, type LauncherValue } from "./LauncherProvider";
import { SpeedSampler } from "./speedSampler";

afterEach(() => {
  cleanup();
  removeFakeBridge();
  vi.restoreAllMocks();
});

// Mounts the provider; `current()` is the latest context value.
function mount() {
  const seen: { value?: LauncherValue } = {};
  const Probe = () => {
    seen.value = useLauncher();
    return null;
  };
  const view = render(
    <ClockContext.Provider value={manualClock()}>
      <LauncherProvider chunkMap={new ChunkMapModel()} sampler={new SpeedSampler()}>
        <Probe />
      </LauncherProvider>
    </ClockContext.Provider>,
  );
  return { ...view, current: () => seen.value! };
}

const settled = () => act(() => settle());
const listensOf = (shell: FakeBridge) => shell.calls.filter((c) => c.cmd === "plugin:event|listen").map((c) => c.args.event as string);

describe("bootstrap", () => {
  it("listens in order before it reads the configuration and the session, then loads the account", async () => {
    const shell = backEnd();
    const { current } = mount();
    await settled();
    const order = shell.calls
      .map((c) => (c.cmd === "plugin:event|listen" ? `listen ${c.args.event}` : c.cmd))
      .filter((c) => !c.includes("orvane://"));
    expect(order.slice(0, 9)).toEqual([
      "listen peer-access-request",
      "listen peer-access-withdrawn",
      "list_peer_access",
      "listen session-changed",
      "listen login-finished",
      "listen update-progress",
      "listen update-progress",
      "get_config",
      "current_session",
    ]);
    expect(order).toEqual(expect.arrayContaining(["check_self_update", "fetch_profile", "get_library", "check_for_updates"]));
    expect(current()).toMatchObject({
      bootstrapped: true,
      config,
      isAuthenticated: true,
      session: { user_handle: "ada" },
      selectedGameId: tolmek.id,
      selectedGame: tolmek,
      updateStatus: { kind: "up_to_date", version: "1.0.0" },
    });
  });

  it("an unmount before a listen completes still removes that listener, and nothing else starts", async () => {
    const shell = backEnd();
    const release = shell.hold("plugin:event|listen");
    const { unmount } = mount();
    await settled();
    unmount();
    release();
    await settle();
    expect(shell.listeners).toEqual([]);
    expect(shell.callsOf("plugin:event|unlisten").length).toBe(shell.callsOf("plugin:event|listen").length);
    expect(listensOf(shell)).not.toContain("peer-access-withdrawn");
    expect(shell.callsOf("get_config")).toEqual([]);
  });

  it("a failing get_config stops the start-up with its text; the listeners stay", async () => {
    const shell = backEnd({ get_config: () => Promise.reject("config unreadable") });
    const { current } = mount();
    await settled();
    expect(current()).toMatchObject({ bootstrapped: false, bootError: "config unreadable", config: null });
    expect(shell.callsOf("current_session")).toEqual([]);
    expect(shell.listeners.map((l) => l.event)).toEqual(expect.arrayContaining(["session-changed", "update-progress"]));
  });

  it("two access requests with one requestId queue one; a withdrawal removes it", async () => {
    const shell = backEnd({ list_peer_access: () => ({ pending: [{ requestId: 7, purpose: "sdk" }] }) });
    const { current } = mount();
    await settled();
    act(() => {
      shell.emit("peer-access-request", accessRequest(7, { purpose: "sdk" }));
      shell.emit("peer-access-request", accessRequest(8, { purpose: "tool" }));
      shell.emit("peer-access-request", accessRequest(8, { purpose: "tool" }));
    });
    expect(current().peerRequests.map((r) => r.requestId)).toEqual([7, 8]);
    act(() => shell.emit("peer-access-withdrawn", { requestId: 7, reason: "exited" }));
    expect(current().peerRequests.map((r) => r.requestId)).toEqual([8]);
  });

  it('a session-changed event with reason "banned" empties the account and says why', async () => {
    const shell = backEnd();
    const { current } = mount();
    await settled();
    expect(current().library).toEqual([tolmek]);
    act(() => shell.emit("session-changed", { session: { authenticated: false, user_handle: null }, reason: "banned" }));
    expect(current()).toMatchObject({
      isAuthenticated: false,
      library: [],
      selectedGameId: null,
      updateStatus: null,
      profile: null,
      sessionEnded: "banned",
    });
    act(() => current().dismissSessionEnded());
    expect(current().sessionEnded).toBeNull();
  });

  it("a finished sign-in loads the account; a failed one shows its error", async () => {
    const shell = backEnd({
      current_session: () => ({ authenticated: false, user_handle: null }),
      begin_login: () => ({ state: "s", url: "http://127.0.0.1:9/login?s", opened: true }),
    });
    const { current } = mount();
    await settled();
    expect(shell.callsOf("get_library")).toEqual([]);
    await act(() => current().login());
    expect(current()).toMatchObject({ loginPending: true, loginLink: { url: "http://127.0.0.1:9/login?s", opened: true } });
    act(() => shell.emit("login-finished", { session: { authenticated: false, user_handle: null }, error: "expired" }));
    expect(current()).toMatchObject({ loginPending: false, loginError: "expired", loginLink: null });

    act(() => shell.emit("login-finished", { session: { authenticated: true, user_handle: "ada" }, error: null }));
    await settled();
    expect(current()).toMatchObject({ isAuthenticated: true, loginError: null, selectedGameId: tolmek.id });
    expect(current().profile?.username).toBe("ada");
  });

  it("signing in again opens on the library, not on the page the last account left open", async () => {
    const shell = backEnd({
      logout: () => null,
      begin_login: () => ({ state: "s", url: "http://127.0.0.1:9/login?s", opened: true }),
    });
    const { current } = mount();
    await settled();
    act(() => current().setView("profile"));
    await act(() => current().logout());
    await act(() => current().login());
    act(() => shell.emit("login-finished", { session: { authenticated: true, user_handle: "ada" }, error: null }));
    await settled();
    expect(current()).toMatchObject({ isAuthenticated: true, view: "game", selectedGameId: tolmek.id });
  });

  it("logout clears the account; a failing logout changes nothing", async () => {
    const shell = backEnd({ logout: () => Promise.reject("busy") });
    const { current } = mount();
    await settled();
    await expect(act(() => current().logout())).rejects.toBe("busy");
    expect(current().library).toEqual([tolmek]);
    shell.answer("logout", () => null);
    await act(() => current().logout());
    expect(current()).toMatchObject({ isAuthenticated: false, library: [], profile: null, selectedGameId: null });
  });

  it("access just granted reloads the library and wakes the chat link", async () => {
    const shell = backEnd({
      fetch_profile: () => ({ id: "u1", name: "Ada", username: "ada", picture: null, has_access: false }),
    });
    const { current } = mount();
    await settled();
    expect(shell.callsOf("chat_reconnect")).toEqual([]);
    shell.answer("fetch_profile", () => ({ id: "u1", name: "Ada", username: "ada", picture: null, has_access: true }));
    await act(() => current().refreshProfile());
    await settled();
    expect(shell.callsOf("chat_reconnect")).toHaveLength(1);
    expect(shell.callsOf("get_library")).toHaveLength(2);
  });
});

describe("useLauncher", () => {
  it("outside a provider it says where it belongs", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => renderHook(() => useLauncher())).toThrow("useLauncher must be used within a LauncherProvider");
  });
});
