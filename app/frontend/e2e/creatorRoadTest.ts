// The test object of a spec that walks the creator's road: one road a worker,
// and the back end signed in as ada with the road's registry and a package
// manager home inside the road's folder. `realCommands` run their real bodies.
import { join } from "node:path";
import { test as base } from "./fixtures";
import { startCreatorRoad, type CreatorRoad } from "./creatorRoad";

export function creatorRoadTest(realCommands: readonly string[]) {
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
        real: [...realCommands],
        unscripted: true,
      });
    },
  });
}
