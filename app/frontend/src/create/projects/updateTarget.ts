import type { PackageUpdate, ProjectPackage } from "../kpmTypes";

// The version a package row offers: the newest inside its range unless that
// is what is locked already, else the newest of all.
export function updateTarget(pkg: Pick<ProjectPackage, "name" | "locked">, updates: PackageUpdate[]) {
  const u = updates.find((x) => x.name === pkg.name);
  if (!u) return null;
  const version = u.wanted && u.wanted !== pkg.locked ? u.wanted : u.latest;
  if (!version) return null;
  const tooltip = u.wanted && u.latest && u.wanted !== u.latest ? `${u.wanted} fits the range; ${u.latest} is the newest` : undefined;
  return { version, tooltip };
}
