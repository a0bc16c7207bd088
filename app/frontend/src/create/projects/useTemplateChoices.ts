import { useEffect, useState } from "react";
import { errorText } from "../../state/launcherCore";
import { officialTemplates } from "../constants";
import { kpmApi } from "../kpmApi";
import type { Origin, TemplatesView } from "../kpmTypes";

export interface TemplateChoice {
  value: string;
  label: string;
  detail: string;
  origin: Origin | null;
}

// Listed template packages, then the official ones no listing names yet,
// then the user's own templates.
export function templateChoices(view: TemplatesView | null): TemplateChoice[] {
  const choices: TemplateChoice[] = (view?.packages ?? []).map((p) => ({
    value: p.name,
    label: p.displayName,
    detail: `${p.name} ${p.version}` + (p.unity ? `, Unity ${p.unity}` : ""),
    origin: p.origin,
  }));
  for (const id of officialTemplates)
    if (!choices.some((c) => c.value === id))
      choices.push({
        value: id,
        label: id.endsWith(".world") ? "Tolmek world" : "Tolmek avatar",
        detail: `${id} (not in any listing yet)`,
        origin: null,
      });
  for (const entry of view?.definitions ?? []) {
    if (!entry.definition) continue;
    choices.push({
      value: entry.id,
      label: entry.definition.displayName || entry.id,
      detail: `your template, on ${entry.definition.base ?? ""}`,
      origin: null,
    });
  }
  return choices;
}

export function useTemplateChoices(): { choices: TemplateChoice[]; error: string | null; warnings: string[] } {
  const [view, setView] = useState<TemplatesView | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    let current = true;
    kpmApi.templates(false).then(
      (v) => current && setView(v),
      (e) => current && setError(errorText(e)),
    );
    return () => {
      current = false;
    };
  }, []);
  return { choices: templateChoices(view), error, warnings: view?.warnings ?? [] };
}
