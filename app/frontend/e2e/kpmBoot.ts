// The package manager's answers every Create-area test starts from: setup
// done, no projects. Tests script the rest on top.
import { emptyChat, scriptBoot } from "./boot";
import type { Harness } from "./harness";

export const kpmPrefs = {
  projectsDir: "/tmp/orvane-e2e/projects",
  prerelease: false,
  setupComplete: true,
  devRegistryUrl: null,
  registryUrl: "http://127.0.0.1:9",
  kpmHome: "/tmp/orvane-e2e/kpm",
  approvedPublishers: [],
  approvedRepositories: [],
  cliKeyStored: false,
};

export function scriptCreateBoot(harness: Harness): void {
  scriptBoot(harness);
  harness.script("kpm_prefs", { ok: kpmPrefs });
}

// Around the real settings and peer access: the shell's library, chat, the
// package manager, the Accelerator and the API keys scripted empty.
export function scriptAroundSettings(harness: Harness): void {
  harness.script("get_library", { ok: [] });
  harness.script("list_apps", { ok: [] });
  harness.script("chat_connection_status", { ok: { status: "connected" } });
  harness.script("chat_set_unread", { ok: null });
  harness.script("chat_watch", { ok: null });
  for (const [op, data] of Object.entries(emptyChat)) harness.script("chat_request", { ok: data }, { match: { op } });
  harness.script("kpm_prefs", { ok: kpmPrefs });
  harness.script("accelerator_status", { err: "the Accelerator is not set up on this machine" });
  harness.script("list_api_keys", { ok: [] });
}
