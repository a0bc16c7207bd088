import { useQuery } from "../../api/query";
import { kpmQueries } from "../kpmQueries";
import { officialTemplates } from "../constants";
import type { Origin, TemplatesView } from "../kpmTypes";
import { failureText } from "../../api/failureText";

export interface TemplateChoice {
  value: string;
  label: string;
  detail: string;
  origin: Origin | null;
  // False for an official template no listing holds: creating from it fails.
  available: boolean;
}

// Listed template packages, then the official ones no listing names yet,
// then the user's own templates.
export function templateChoices(view: TemplatesView | null): TemplateChoice[] {
  const choices: TemplateChoice[] = (view?.packages ?? []).map((p) => ({
    value: p.name,
    label: p.displayName,
    detail: `${p.name} ${p.version}` + (p.unity ? `, Unity ${p.unity}` : ""),
    origin: p.origin,
    available: true,
  }));
  for (const id of officialTemplates)
    if (!choices.some((c) => c.value === id))
      choices.push({
        value: id,
        label: id.endsWith(".world") ? "Tolmek world" : "Tolmek avatar",
        detail: `${id} (not in any listing yet)`,
        origin: null,
        available: false,
      });
  for (const entry of view?.definitions ?? []) {
    if (!entry.definition) continue;
    choices.push({
      value: entry.id,
      label: entry.definition.displayName || entry.id,
      detail: `your template, on ${entry.definition.base ?? ""}`,
      origin: null,
      available: true,
    });
  }
  return choices;
}

export function useTemplateChoices(): {
  choices: TemplateChoice[];
  error: string | null;
  warnings: string[];
  loading: boolean;
  refresh: () => Promise<void>;
} {
  const templates = useQuery(kpmQueries.templates);
  const view = templates.data ?? null;
  return {
    choices: templateChoices(view),
    error: failureText(templates.error),
    warnings: view?.warnings ?? [],
    loading: templates.loading && !view,
    refresh: () => templates.refresh(true),
  };
}
