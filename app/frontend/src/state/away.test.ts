// @vitest-environment jsdom
// The launcher state while the service is away: the library read from this
// computer alone, and a paused job that a reload of the page keeps paused.
import fc from "fast-check";
import { afterEach, describe, expect, it } from "vitest";
import type { CustomGame, InstalledAppView } from "../api/types";
import { installFakeBridge, removeFakeBridge } from "../test/fakeBridge";
import { testCore } from "../test/launcherFixture";
import { refreshLibrary } from "./account";
import { localLibrary } from "./localLibrary";
import { keepPausedJob } from "./pausedJob";

const app = (app_id: string, o: Partial<InstalledAppView> = {}): InstalledAppView => ({
  app_id,
  display_name: app_id.toUpperCase(),
  install_dir: `/games/${app_id}`,
  installed_version: "1.0.0",
  installed_at: "2026-01-01T00:00:00Z",
  last_updated_at: "2026-01-01T00:00:00Z",
  exists: true,
  size_bytes: 1,
  ...o,
});
const custom = (id: string): CustomGame => ({ id, name: `Custom ${id}`, executable: "/bin/true", args: [], env: {} });
const refused =
  "Could not reach the launcher API: GET /v1/client/library: Can't reach the service: it refused the connection. Check your connection or proxy (Couldn't connect to server: Failed to connect to 127.0.0.1 port 39943 after 0 ms)";

afterEach(() => {
  removeFakeBridge();
  sessionStorage.clear();
});

describe("the library without the service", () => {
  it("lists the added games in order, then the installed ones by id, each once and only with their folder", () => {
    fc.assert(
      fc.property(
        fc.uniqueArray(fc.constantFrom("a", "b", "c", "d", "e")),
        fc.uniqueArray(fc.record({ id: fc.constantFrom("a", "b", "c", "d", "e", "f"), exists: fc.boolean() }), { selector: (x) => x.id }),
        (added, apps) => {
          const list = localLibrary(
            added.map(custom),
            apps.map((a) => app(a.id, { exists: a.exists })),
          );
          const ids = list.map((g) => g.id);
          expect(ids.slice(0, added.length)).toEqual(added);
          const rest = ids.slice(added.length);
          expect(rest).toEqual(
            apps
              .filter((a) => a.exists && !added.includes(a.id))
              .map((a) => a.id)
              .sort(),
          );
          expect(new Set(ids).size).toBe(ids.length);
          expect(list.every((g) => g.custom === added.includes(g.id) && g.installed_only === (g.custom ? undefined : true))).toBe(true);
        },
      ),
    );
  });

  it("a failed read lists this computer's games with the failure in words, and the service's list replaces them", async () => {
    const bridge = installFakeBridge({
      get_library: () => Promise.reject(refused),
      list_apps: () => [app("quits-fast")],
      list_custom_games: () => [custom("space")],
    });
    const core = testCore();
    core.dispatch({ type: "set_session", session: { authenticated: true, user_handle: "ada" } });
    await refreshLibrary(core);
    const s = core.get();
    expect(s.library.map((g) => g.id)).toEqual(["space", "quits-fast"]);
    expect([s.libraryLocal, s.libraryLoaded, s.selectedGameId]).toEqual([true, false, "space"]);
    expect(s.libraryError).toBe(
      "Couldn't reach the Orvane service: it refused the connection. Check your connection or proxy, then try again.",
    );

    bridge.answer("get_library", () => [{ id: "night", display_name: "Night", depots: [], custom: false }]);
    await refreshLibrary(core);
    expect([core.get().library.map((g) => g.id), core.get().libraryLocal, core.get().libraryError]).toEqual([["night"], false, null]);

    // Once read, the service's list stays through a later failure.
    bridge.answer("get_library", () => Promise.reject(refused));
    await refreshLibrary(core);
    expect([core.get().library.map((g) => g.id), core.get().libraryLocal]).toEqual([["night"], false]);
  });
});

describe("a paused job", () => {
  it("stays paused, for its game and at its percent, through a reload of the page", () => {
    const before = testCore();
    const stop = keepPausedJob(before);
    before.dispatch(
      { type: "set_update_progress", progress: { ...before.get().updateProgress, mode: "install", resumedPercent: 40 } },
      { type: "set_update_game", gameId: "night" },
      { type: "set_update_paused", value: true },
    );
    stop();

    const after = testCore();
    keepPausedJob(after)();
    const s = after.get();
    expect([s.updatePaused, s.updateGameId, s.updateProgress.mode, s.updateProgress.resumedPercent]).toEqual([
      true,
      "night",
      "install",
      40,
    ]);

    // Resumed or discarded, a reload finds nothing paused.
    const resumed = testCore();
    const stopResumed = keepPausedJob(resumed);
    resumed.dispatch({ type: "set_update_paused", value: false });
    stopResumed();
    const third = testCore();
    keepPausedJob(third)();
    expect(third.get().updatePaused).toBe(false);
  });
});
