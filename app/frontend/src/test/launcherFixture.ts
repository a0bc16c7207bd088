// Shared pieces of the launcher state's tests: a back end's usual answers, a
// core over a manual clock, web notifications that record what they show,
// and a way to let pending promises run.
import { vi } from "vitest";
import type { AppConfig, LibraryGame, PeerAccessRequest } from "../api/types";
import { resetNotificationPermission } from "../api/notifyDesktop";
import { ChunkMapModel } from "../state/chunkMapModel";
import { createLauncherCore, type LauncherCore } from "../state/launcherCore";
import { initialLauncherState, type LauncherState } from "../state/launcherState";
import { SpeedSampler } from "../state/speedSampler";
import { installFakeBridge, type FakeBridge } from "./fakeBridge";
import { manualClock, type ManualClock } from "./manualClock";

export const config: AppConfig = {
  api: { base_url: "http://127.0.0.1:9", auth_url: "http://127.0.0.1:9/login" },
  content: { game_id: "TolmekVr0Catalogue0Id", branch: "main" },
  kpm: { registry_url: "http://127.0.0.1:9" },
  ui: { patch_notes_url: "" },
  app_version: "0.6.37",
  git_hash: "abc",
  git_dirty: false,
  build_date: "2026-12-17",
  require_login: true,
  default_api_base_url: "http://127.0.0.1:9",
};

export const tolmek: LibraryGame = {
  id: "TolmekVr0Catalogue0Id",
  display_name: "Tolmek",
  depots: [],
  custom: false,
  installed_version: "1.0.0",
};
export const other: LibraryGame = { id: "other-game", display_name: "Other", depots: [], custom: false };

type Answer = (args: Record<string, unknown>) => unknown;

// An access request as the back end sends it: an unsigned tool that says nothing about itself.
export function accessRequest(requestId: number, fields: Partial<PeerAccessRequest> = {}): PeerAccessRequest {
  return {
    requestId,
    identity: {
      pid: 40 + requestId,
      startedAt: "1700000000",
      imagePath: null,
      imageName: "Tool.EXE",
      signature: { state: "unsigned", reason: "No signature" },
      commandLine: null,
      projectPathFromCommandLine: null,
      sameLogonSession: true,
      sameUser: true,
    },
    purpose: null,
    clientName: null,
    clientVersion: null,
    projectPathClaimed: null,
    projectNameClaimed: null,
    canAlwaysAllow: false,
    receivedAt: 1700000000,
    ...fields,
  };
}

// A signed-in back end with nothing to report.
export function backEnd(overrides: Record<string, Answer> = {}): FakeBridge {
  return installFakeBridge({
    list_peer_access: () => ({ pending: [] }),
    get_config: () => config,
    current_session: () => ({ authenticated: true, user_handle: "ada" }),
    fetch_profile: () => ({ id: "u1", name: "Ada", username: "ada", picture: null, has_access: true }),
    get_library: () => [tolmek],
    check_for_updates: () => ({ kind: "up_to_date", version: "1.0.0" }),
    check_self_update: () => ({ available: false, ready: false }),
    get_settings: () => ({ notifications: { update_available: true, download_complete: true } }),
    list_apps: () => [],
    chat_reconnect: () => null,
    kpm_take_link: () => null,
    "plugin:notification|is_permission_granted": () => false,
    ...overrides,
  });
}

export interface TestCore extends LauncherCore {
  clock: ManualClock;
  chunkMap: ChunkMapModel;
  sampler: SpeedSampler;
}

export function testCore(state: Partial<LauncherState> = {}): TestCore {
  return createLauncherCore({
    clock: manualClock(),
    chunkMap: new ChunkMapModel(),
    sampler: new SpeedSampler(),
    initial: { ...initialLauncherState, ...state },
  }) as TestCore;
}

// Web notifications already granted; what they show is kept.
export function recordNotifications(): { title: string; body?: string }[] {
  resetNotificationPermission();
  const shown: { title: string; body?: string }[] = [];
  vi.stubGlobal(
    "Notification",
    Object.assign(
      function (title: string, options?: NotificationOptions) {
        shown.push({ title, body: options?.body });
      },
      { permission: "granted", requestPermission: async () => "granted" },
    ),
  );
  return shown;
}

// Lets every promise that can go on run to its next wait.
export async function settle(rounds = 10): Promise<void> {
  for (let i = 0; i < rounds; i++) await new Promise<void>((ok) => setTimeout(ok, 0));
}

// A promise the test resolves or rejects itself.
export function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}
