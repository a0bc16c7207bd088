// The games this computer holds, for when the service's library cannot be
// read: the added games in the settings' order, then the installed games by
// id that are not among them. Both lists come from commands that read this
// machine only, so they answer while the service is away.
import type { CustomGame, InstalledAppView, LibraryGame } from "../api/types";

// An entry listed from this computer alone: the service's library was not read.
export type LocalLibraryGame = LibraryGame & { local: true };

export const isLocalEntry = (g: LibraryGame | null | undefined): boolean => (g as Partial<LocalLibraryGame> | null)?.local === true;

export function localLibrary(custom: readonly CustomGame[], installed: readonly InstalledAppView[]): LocalLibraryGame[] {
  const list: LocalLibraryGame[] = custom.map((g) => ({ id: g.id, display_name: g.name, depots: [], custom: true, local: true }));
  const seen = new Set(list.map((g) => g.id));
  const apps = installed
    .filter((a) => a.exists && !seen.has(a.app_id))
    .sort((a, b) => (a.app_id < b.app_id ? -1 : a.app_id > b.app_id ? 1 : 0));
  for (const a of apps) {
    seen.add(a.app_id);
    list.push({
      id: a.app_id,
      display_name: a.display_name,
      depots: [],
      custom: false,
      installed_only: true,
      ...(a.installed_version ? { installed_version: a.installed_version } : {}),
      local: true,
    });
  }
  return list;
}
