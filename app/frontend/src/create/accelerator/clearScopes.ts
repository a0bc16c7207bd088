import type { AcceleratorProject, AcceleratorStatus, ClearScope } from "./acceleratorTypes";

export const clearScopes: { scope: ClearScope; label: string; detail: string }[] = [
  {
    scope: "shaders",
    label: "Compiled shaders",
    detail: "Shader variants compiled for each platform and keyword set. Unity recompiles them the next time they are needed.",
  },
  {
    scope: "artifacts",
    label: "Imported assets",
    detail: "Import results, including compressed textures. Projects import these again on their next open instead of downloading them.",
  },
  { scope: "metadata", label: "Import metadata", detail: "What Unity knows about each cached import. Cheap to rebuild." },
  {
    scope: "everything",
    label: "Everything",
    detail: "Every cached item of every project. On Windows the service is stopped, its cache folders removed, and it is started again.",
  },
];

// Each cache name with the projects that use it, in first-seen order.
export function cacheNames(projects: AcceleratorProject[]): { name: string; projects: string[] }[] {
  const names: { name: string; projects: string[] }[] = [];
  for (const p of projects) {
    if (!p.namespacePrefix) continue;
    const entry = names.find((n) => n.name === p.namespacePrefix);
    if (entry) entry.projects.push(p.name);
    else names.push({ name: p.namespacePrefix, projects: [p.name] });
  }
  return names;
}

// Everything on Windows with a service goes around the running Accelerator.
export const clearsThroughService = (view: AcceleratorStatus, scope: ClearScope): boolean =>
  scope === "everything" && view.platform === "windows" && view.service !== null;

// Null when every name is chosen (or for everything): the back end takes all.
export function clearPrefixes(scope: ClearScope, all: string[], selected: string[]): string[] | null {
  if (scope === "everything" || all.every((n) => selected.includes(n))) return null;
  return all.filter((n) => selected.includes(n));
}
