import { endpoint, type QueryKey } from "../api/query";
import { acceleratorApi } from "./accelerator/acceleratorApi";
import { kpmApi } from "./kpmApi";
import { indexPackages } from "./packages/packageSearch";

// The package manager's query keys. A key names what was read, so a change
// refreshes every screen showing it, and a prefix covers all its variants.
export const kpmKeys = {
  prefs: ["kpm", "prefs"],
  projects: ["kpm", "projects"],
  project: (path: string): QueryKey => ["kpm", "project", path],
  deletePreview: (path: string): QueryKey => ["kpm", "deletePreview", path],
  browse: (repository: string | null, search: string): QueryKey => ["kpm", "browse", repository, search],
  // The picker's search index of every repository's packages: under the
  // listing it is made from, so refreshing the listing reaches it.
  packageIndex: ["kpm", "browse", null, "", "index"],
  repositories: ["kpm", "repositories"],
  templates: ["kpm", "templates"],
  unity: ["kpm", "unity"],
  templateNeeds: ["kpm", "unity", "templateNeeds"],
  unityRequirements: ["kpm", "unity", "requirements"],
  requirements: (template: string): QueryKey => ["kpm", "requirements", template],
  hubInstallLink: (version: string): QueryKey => ["kpm", "hubInstallLink", version],
  acceleratorStatus: (light: boolean): QueryKey => ["kpm", "accelerator", "status", light],
} as const satisfies Record<string, QueryKey | ((...args: never[]) => QueryKey)>;

// Each read of the package manager, its key with its loader. A refresh asked
// fresh makes the listings skip the package manager's cache.
export const kpmQueries = {
  prefs: endpoint(kpmKeys.prefs, () => kpmApi.prefs()),
  projects: endpoint(kpmKeys.projects, () => kpmApi.projects()),
  project: (path: string) => endpoint(kpmKeys.project(path), () => kpmApi.project(path)),
  deletePreview: (path: string) => endpoint(kpmKeys.deletePreview(path), () => kpmApi.deleteProjectPreview(path)),
  browse: (repository: string | null, search: string) =>
    endpoint(kpmKeys.browse(repository, search), (fresh) => kpmApi.browse(repository, search, fresh)),
  // Templates are no packages to pick.
  packageIndex: endpoint(kpmKeys.packageIndex, async () =>
    indexPackages((await kpmApi.browse(null, "", false)).packages.filter((p) => !p.isTemplate)),
  ),
  repositories: endpoint(kpmKeys.repositories, (fresh) => kpmApi.repositories(fresh)),
  templates: endpoint(kpmKeys.templates, (fresh) => kpmApi.templates(fresh)),
  unity: endpoint(kpmKeys.unity, () => kpmApi.unity()),
  // What a template needs of Unity; a failed read counts as nothing known.
  requirements: (template: string) =>
    endpoint(kpmKeys.requirements(template), async () => {
      const [version, modules] = await Promise.all([
        kpmApi.requiredEditor(template).catch(() => null),
        kpmApi.requiredModules(template).catch(() => [] as string[]),
      ]);
      return { version: version ?? null, modules: modules ?? [] };
    }),
  acceleratorStatus: (light: boolean) => endpoint(kpmKeys.acceleratorStatus(light), () => acceleratorApi.status(light)),
};
