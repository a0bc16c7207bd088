import type { TemplateDefinition } from "../kpmTypes";

export interface EditorFields {
  id: string;
  displayName: string;
  description: string;
  base: string;
  unity: string;
  packages: { name: string; range: string }[];
  repositories: string;
}

export const isMajorMinor = (text: string): boolean => /^\d+\.\d+$/.test(text);

export const canSaveTemplate = (f: Pick<EditorFields, "id" | "base" | "unity">, saving: boolean): boolean =>
  !saving && f.id.trim() !== "" && f.base.trim() !== "" && (f.unity.trim() === "" || isMajorMinor(f.unity.trim()));

const shown = ["kpmTemplate", "id", "displayName", "description", "base", "unity", "kpmDependencies", "repositories"];

// The editor's keys in their places, then every key it does not show as loaded.
export function buildDefinition(loaded: TemplateDefinition, f: EditorFields): TemplateDefinition {
  const deps: Record<string, string> = {};
  for (const row of f.packages) {
    const name = row.name.trim();
    if (name) deps[name] = row.range.trim() || "*";
  }
  const optional = (v: string) => (v.trim() === "" ? undefined : v.trim());
  const values: Record<string, unknown> = {
    kpmTemplate: 1,
    id: f.id.trim(),
    displayName: optional(f.displayName),
    description: optional(f.description),
    base: f.base.trim(),
    unity: optional(f.unity),
    kpmDependencies: deps,
    repositories: f.repositories
      .split("\n")
      .map((l) => l.trim())
      .filter((l) => l !== ""),
  };
  const out: Record<string, unknown> = {};
  for (const key of shown) if (values[key] !== undefined) out[key] = values[key];
  for (const [key, value] of Object.entries(loaded)) if (!shown.includes(key)) out[key] = value;
  return out as TemplateDefinition;
}

export const fieldsOf = (d: TemplateDefinition): EditorFields => ({
  id: d.id ?? "",
  displayName: d.displayName ?? "",
  description: d.description ?? "",
  base: d.base ?? "",
  unity: typeof d.unity === "string" ? d.unity : "",
  packages: Object.entries((d.kpmDependencies as Record<string, string> | undefined) ?? {}).map(([name, range]) => ({ name, range })),
  repositories: ((d.repositories as string[] | undefined) ?? []).join("\n"),
});
