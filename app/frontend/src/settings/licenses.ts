// The licences chunk's document and the dialog's filtering and selection.

export interface LicenseRecord {
  name: string;
  version: string;
  license: string;
  authors: string[];
  repository?: string;
  // Index into `texts`; -1 when no licence text was collected.
  textId: number;
}

export interface LicensesData {
  texts: string[];
  debian: LicenseRecord[];
  npm: LicenseRecord[];
}

export type Ecosystem = "debian" | "npm";
export type EcosystemChoice = "all" | Ecosystem;

// The back end's packages first, then the page's.
export const ecosystems: { id: Ecosystem; label: string }[] = [
  { id: "debian", label: "Debian" },
  { id: "npm", label: "npm" },
];

export const ecosystemLabel = (id: Ecosystem) => ecosystems.find((e) => e.id === id)!.label;

export interface LicenseEntry extends LicenseRecord {
  ecosystem: Ecosystem;
  key: string;
}

export const entryKey = (ecosystem: Ecosystem, r: Pick<LicenseRecord, "name" | "version">) => `${ecosystem}:${r.name}@${r.version}`;

// Loads the chunk once per call; the build turns the import into its own file.
export async function loadLicensesChunk(): Promise<LicensesData> {
  const chunk = await import("virtual:licenses");
  return JSON.parse(chunk.LICENSES_JSON) as LicensesData;
}

export function matchingEntries(data: LicensesData, choice: EcosystemChoice, filter: string): LicenseEntry[] {
  const needle = filter.trim().toLowerCase();
  const out: LicenseEntry[] = [];
  for (const { id } of ecosystems) {
    if (choice !== "all" && choice !== id) continue;
    for (const r of data[id] ?? []) {
      if (needle !== "" && !r.name.toLowerCase().includes(needle) && !r.license.toLowerCase().includes(needle)) continue;
      out.push({ ...r, ecosystem: id, key: entryKey(id, r) });
    }
  }
  return out;
}

// The clicked package while it matches, else the first match.
export const selectedEntry = (matches: LicenseEntry[], clicked: string | null): LicenseEntry | null =>
  matches.find((m) => m.key === clicked) ?? matches[0] ?? null;
