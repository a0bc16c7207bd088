import { officialTemplates } from "../constants";
import type { TemplatesView } from "../kpmTypes";

// Official templates, listed template packages, own templates; each once, and
// never the template being edited.
export function baseChoices(view: TemplatesView | null, editing: string | null): string[] {
  const all = [
    ...officialTemplates,
    ...(view?.packages ?? []).map((p) => p.name),
    ...(view?.definitions ?? []).filter((d) => d.definition).map((d) => d.id),
  ];
  return [...new Set(all)].filter((id) => id !== editing);
}
