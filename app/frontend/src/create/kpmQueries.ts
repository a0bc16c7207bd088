import type { QueryKey } from "../api/query";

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
