// The search of the package lists, on the page: each package's text is
// lower-cased once per listing, so a keystroke only scans prepared strings.
// Matches as the back end's search does: the trimmed, lower-cased text found
// in "<name> <display name> <description>".
import type { PackageListing } from "../kpmTypes";

export interface PackageIndex {
  packages: PackageListing[];
  texts: string[];
}

export function indexPackages(packages: PackageListing[]): PackageIndex {
  return { packages, texts: packages.map((p) => `${p.name} ${p.displayName} ${p.description ?? ""}`.toLowerCase()) };
}

export function searchPackages(index: PackageIndex, search: string): PackageListing[] {
  const needle = search.trim().toLowerCase();
  if (needle === "") return index.packages;
  const out: PackageListing[] = [];
  for (let i = 0; i < index.texts.length; i++) if (index.texts[i].includes(needle)) out.push(index.packages[i]);
  return out;
}
