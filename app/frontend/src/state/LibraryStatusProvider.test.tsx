// @vitest-environment jsdom
import { act, cleanup, render, renderHook } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { LibraryGame, UpdateCheck } from "../api/types";
import { removeFakeBridge } from "../test/fakeBridge";
import { backEnd, settle } from "../test/launcherFixture";
import { manualClock, type ManualClock } from "../test/manualClock";
import { ChunkMapModel } from "./chunkMapModel";
import { ClockContext } from "./clock";
import { LauncherProvider } from "./LauncherProvider";
import { CHECKS_AT_ONCE, LibraryStatusProvider, useLibraryStatus, type LibraryStatusValue } from "./LibraryStatusProvider";
import { SpeedSampler } from "./speedSampler";
import { useRunningGames } from "./useRunningGames";

afterEach(() => {
  cleanup();
  removeFakeBridge();
  vi.restoreAllMocks();
});

const library: LibraryGame[] = [
  { id: "update", display_name: null, depots: [], custom: false, installed_version: "1.0" },
  { id: "rollback", display_name: null, depots: [], custom: false, installed_version: "2.0" },
  { id: "first", display_name: null, depots: [], custom: false },
  { id: "old", display_name: null, depots: [], custom: false, installed_only: true, installed_version: "0.9" },
];
const checks: Record<string, UpdateCheck> = {
  update: { kind: "available", installed_version: "1.0", available_version: "1.1", install_size_bytes: 0, download_size_bytes: 0 },
  rollback: {
    kind: "available",
    installed_version: "2.0",
    available_version: "1.9",
    install_size_bytes: 0,
    download_size_bytes: 0,
    older: true,
  },
  first: { kind: "available", installed_version: null, available_version: "1.1", install_size_bytes: 0, download_size_bytes: 0 },
};

function mount(clock: ManualClock) {
  const seen: { value?: LibraryStatusValue } = {};
  const Probe = () => {
    seen.value = useLibraryStatus();
    return null;
  };
  render(
    <ClockContext.Provider value={clock}>
      <LauncherProvider chunkMap={new ChunkMapModel()} sampler={new SpeedSampler()}>
        <LibraryStatusProvider>
          <Probe />
        </LibraryStatusProvider>
      </LauncherProvider>
    </ClockContext.Provider>,
  );
  return () => seen.value!;
}

describe("library status", () => {
  it("counts installed games with a newer version: one update, not the roll-back or the first install", async () => {
    const shell = backEnd({
      get_library: () => library,
      check_for_updates: ({ gameId }) => checks[gameId as string] ?? Promise.reject("unknown game"),
      list_apps: () => [{ app_id: "update", display_name: "Update", installed_version: "1.0", exists: true }],
    });
    const current = mount(manualClock());
    await act(() => settle());
    // The game that is not installed is checked only when asked for everything.
    expect(shell.callsOf("check_for_updates").map((a) => a.gameId)).not.toContain("first");
    await act(() => current().recheckAll(true));
    expect(current().updatesAvailable).toBe(1);
    expect(current().statuses).toMatchObject(checks);
    expect(current().apps.update.display_name).toBe("Update");
    expect(current().checking).toEqual({ update: false, rollback: false, first: false });

    // A failing check is an error status; the old app records stay when list_apps fails.
    shell.answer("check_for_updates", () => Promise.reject("offline"));
    shell.answer("list_apps", () => Promise.reject("locked"));
    vi.spyOn(console, "warn").mockImplementation(() => {});
    await act(() => current().recheckAll(true));
    expect(current().statuses.update).toEqual({ kind: "error", message: "offline" });
    expect(current().updatesAvailable).toBe(0);
    expect(Object.keys(current().apps)).toEqual(["update"]);
  });

  it("an installed-only game is never checked, on any trigger", async () => {
    const clock = manualClock();
    const shell = backEnd({ get_library: () => library, check_for_updates: ({ gameId }) => checks[gameId as string] });
    const current = mount(clock);
    await act(() => settle());
    await act(() => current().recheck("old", true));
    act(() => clock.advance(900_000));
    await act(() => settle());
    const checked = shell.callsOf("check_for_updates").map((a) => a.gameId);
    expect(checked).not.toContain("old");
    // Mount and the 15-minute timer each checked the two installed ones.
    expect(checked.filter((id) => id === "rollback")).toHaveLength(2);
    expect(current().statuses.old).toBeUndefined();
  });

  it("the background checks ask about installed games and the one shown, a few at a time", async () => {
    const many: LibraryGame[] = Array.from({ length: 30 }, (_, i) => ({
      id: `g${i}`,
      display_name: null,
      depots: [],
      custom: false,
      ...(i % 10 === 0 ? { installed_version: "1.0" } : {}),
    }));
    let inFlight = 0;
    let most = 0;
    const shell = backEnd({
      get_library: () => many,
      // One more is installed by its app record only.
      list_apps: () => [{ app_id: "g7", display_name: "G7", installed_version: null, exists: true }],
      check_for_updates: async () => {
        most = Math.max(most, ++inFlight);
        await settle();
        inFlight--;
        return { kind: "up_to_date", version: "1.0" };
      },
    });
    const current = mount(manualClock());
    await act(() => settle());
    const checked = () => new Set(shell.callsOf("check_for_updates").map((a) => a.gameId));
    expect([...checked()].sort()).toEqual(["g0", "g10", "g20", "g7"]);
    for (let i = 0; i < 10 && inFlight > 0; i++) await act(() => settle());
    most = 0;
    await act(() => current().recheckAll(true));
    expect(checked().size).toBe(30);
    expect(most).toBeLessThanOrEqual(CHECKS_AT_ONCE);
  });

  it("outside its provider the hook says where it belongs", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => renderHook(() => useLibraryStatus())).toThrow("useLibraryStatus must be used within LibraryStatusProvider");
  });
});

describe("running games", () => {
  const withClock = (clock: ManualClock) =>
    function Wrapper({ children }: { children?: ReactNode }) {
      return <ClockContext.Provider value={clock}>{children}</ClockContext.Provider>;
    };

  it("a poll over no ids sends nothing", async () => {
    const shell = backEnd({ running_games: () => [] });
    const clock = manualClock();
    const { result } = renderHook(() => useRunningGames([]), { wrapper: withClock(clock) });
    act(() => clock.advance(9_000));
    await act(() => settle());
    expect(shell.callsOf("running_games")).toEqual([]);
    expect(result.current.running.size).toBe(0);
  });

  it("a game's end asks at once, between polls, and hands the exit to the caller", async () => {
    const shell = backEnd({ running_games: () => ["a"] });
    const clock = manualClock();
    const exits: unknown[] = [];
    const { result } = renderHook(() => useRunningGames(["a"], (exit) => exits.push(exit)), { wrapper: withClock(clock) });
    await act(() => settle());
    expect([...result.current.running]).toEqual(["a"]);
    shell.answer("running_games", () => []);
    act(() => shell.emit("game-exited", { exit_code: 3, crashed: true }));
    await act(() => settle());
    expect(shell.callsOf("running_games")).toHaveLength(2);
    expect(result.current.running.size).toBe(0);
    expect(exits).toEqual([{ exit_code: 3, crashed: true }]);
  });

  it("a lone running game ends at the event itself; with two running the check decides", async () => {
    for (const [before, after] of [
      [["a"], []],
      [
        ["a", "b"],
        ["a", "b"],
      ],
    ]) {
      const shell = backEnd({ running_games: () => before });
      const { result, unmount } = renderHook(() => useRunningGames(["a", "b"]), { wrapper: withClock(manualClock()) });
      await act(() => settle());
      expect([...result.current.running].sort()).toEqual(before);
      // The check after the event never answers.
      shell.answer("running_games", () => new Promise(() => {}));
      act(() => shell.emit("game-exited", { exit_code: 0, crashed: false }));
      await act(() => settle());
      expect([...result.current.running].sort()).toEqual(after);
      unmount();
      removeFakeBridge();
    }
  });

  it("a spawned launch and a game's exit show at once, with every later poll unanswered; an exit heard first wins", async () => {
    const shell = backEnd({ running_games: () => [] });
    const clock = manualClock();
    const { result } = renderHook(() => useRunningGames(["a"]), { wrapper: withClock(clock) });
    await act(() => settle());
    shell.answer("running_games", () => new Promise(() => {}));
    const since = result.current.now();
    act(() => result.current.launched("a", since));
    expect([...result.current.running]).toEqual(["a"]);
    act(() => shell.emit("game-exited", { exit_code: 1, crashed: true }));
    await act(() => settle());
    expect(result.current.running.size).toBe(0);

    // A game that fails at once: its exit comes before the launch answers.
    const again = result.current.now();
    act(() => shell.emit("game-exited", { exit_code: 1, crashed: true }));
    await act(() => settle());
    act(() => result.current.launched("a", again));
    expect(result.current.running.size).toBe(0);
  });

  // A game that joins the library while Downloads is shown: its row must
  // say "Running", not offer an update.
  it.each([
    { how: "the poll of the longer list names it", answer: (ids: string[]) => ids.filter((id) => id === "c"), launch: false },
    { how: "its launch is told before any poll names it", answer: () => [], launch: true },
  ])("a game that joined the list after mount shows as running when $how", async ({ answer, launch }) => {
    const shell = backEnd({ running_games: (args) => answer(args.gameIds as string[]) });
    const { result, rerender } = renderHook(({ ids }) => useRunningGames(ids), {
      wrapper: withClock(manualClock()),
      initialProps: { ids: ["a"] },
    });
    await act(() => settle());
    expect(result.current.running.size).toBe(0);

    rerender({ ids: ["a", "c"] });
    await act(() => settle());
    expect(shell.callsOf("running_games")).toEqual([{ gameIds: ["a"] }, { gameIds: ["a", "c"] }]);
    if (launch) act(() => result.current.launched("c", result.current.now()));
    expect([...result.current.running]).toEqual(["c"]);
  });

  it("the same ids in another order restart the 3 s timer and poll at once; an unchanged answer keeps the set", async () => {
    const shell = backEnd({ running_games: () => ["a"] });
    const clock = manualClock();
    const { result, rerender } = renderHook(({ ids }) => useRunningGames(ids), {
      wrapper: withClock(clock),
      initialProps: { ids: ["a", "b"] },
    });
    await act(() => settle());
    expect(shell.callsOf("running_games")).toEqual([{ gameIds: ["a", "b"] }]);
    const first = result.current.running;
    expect([...first]).toEqual(["a"]);

    act(() => clock.advance(2_000));
    rerender({ ids: ["b", "a"] });
    await act(() => settle());
    expect(shell.callsOf("running_games")).toEqual([{ gameIds: ["a", "b"] }, { gameIds: ["b", "a"] }]);
    expect(result.current.running).toBe(first);

    // The old timer would have fired 1 s later; the new one fires 3 s after the change.
    act(() => clock.advance(2_000));
    await act(() => settle());
    expect(shell.callsOf("running_games")).toHaveLength(2);
    act(() => clock.advance(1_000));
    await act(() => settle());
    expect(shell.callsOf("running_games")).toHaveLength(3);

    // A failed poll leaves the set.
    shell.answer("running_games", () => Promise.reject("gone"));
    act(() => clock.advance(3_000));
    await act(() => settle());
    expect(result.current.running).toBe(first);
  });
});
