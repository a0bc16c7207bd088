// The test object of a spec that walks the creator's road: one road a worker,
// and the back end signed in as ada with the road's registry and a package
// manager home inside the road's folder. The commands every page of the
// Create area makes, and a spec's `moreCommands`, run their real bodies.
import { join } from "node:path";
import { test as base } from "./fixtures";
import { startCreatorRoad, type CreatorRoad } from "./creatorRoad";

// What the shell, the library and a project's page ask for on the way.
const roadCommands = [
  "get_library",
  "list_apps",
  "get_settings",
  "list_peer_access",
  "chat_connection_status",
  "chat_set_unread",
  "chat_request",
  "accelerator_status",
  "kpm_prefs",
  "kpm_set_prefs",
  "kpm_projects",
  "kpm_project_add",
  "kpm_project",
  "kpm_project_change",
  "kpm_browse",
  "kpm_repositories",
  "kpm_templates",
  "kpm_unity",
  "kpm_refresh",
  "kpm_hub_install_link",
  "kpm_required_editor",
  "kpm_required_modules",
];

export function creatorRoadTest(moreCommands: readonly string[]) {
  return base.extend<object, { road: CreatorRoad }>({
    road: [
      // eslint-disable-next-line no-empty-pattern
      async ({}, use) => {
        const road = await startCreatorRoad();
        await use(road);
        await road.stop();
      },
      { scope: "worker", timeout: 30_000 },
    ],
    harnessOptions: async ({ road }, use) => {
      await use({
        session: "ada",
        env: { TOLMEK__KPM__REGISTRY_URL: road.registry, KPM_HOME: join(road.folder, "kpm") },
        // Unity's release service knows none of the road's editors: a 404 on loopback.
        unityReleaseEndpoint: new URL("/unity-release", road.registry).href,
        real: [...roadCommands, ...moreCommands],
        unscripted: true,
      });
    },
  });
}
