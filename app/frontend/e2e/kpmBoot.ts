// The package manager's answers every Create-area test starts from: setup
// done, no projects. Tests script the rest on top.
import { scriptBoot } from "./boot";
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
