import { useCallback, useEffect, useState } from "react";
import { officialTemplates } from "../constants";
import { kpmApi } from "../kpmApi";
import type { EditorInstall, UnityInstallsView } from "../kpmTypes";

// Equal versions match; a required major.minor also matches every build of it.
export function editorMatches(installed: string, required: string): boolean {
  if (installed === required) return true;
  return /^\d+\.\d+$/.test(required) && installed.startsWith(required + ".");
}

export const matchingEditor = (editors: EditorInstall[], required: string): EditorInstall | null =>
  editors.find((e) => editorMatches(e.version, required)) ?? null;

export function missingModules(editor: EditorInstall | null, required: string[]): string[] {
  if (!editor) return [];
  return required.filter((m) => !editor.modules.includes(m));
}

export interface TemplateNeed {
  template: string;
  version: string | null;
  modules: string[];
}

// What each official template needs; a failed read counts as nothing known.
export function readTemplateNeeds(): Promise<TemplateNeed[]> {
  return Promise.all(
    officialTemplates.map(async (template) => {
      const version = await kpmApi.requiredEditor(template).catch(() => null);
      const modules = await kpmApi.requiredModules(template).catch(() => [] as string[]);
      return { template, version: version ?? null, modules: modules ?? [] };
    }),
  );
}

export interface UnityRequirement {
  version: string;
  modules: string[];
  editor: EditorInstall | null;
  missing: string[];
}

// One requirement per required version, with the union of its templates' modules.
export function requirementsOf(unity: UnityInstallsView, needs: TemplateNeed[]): UnityRequirement[] {
  const byVersion = new Map<string, string[]>();
  for (const need of needs) {
    if (!need.version) continue;
    const modules = byVersion.get(need.version) ?? [];
    for (const m of need.modules) if (!modules.includes(m)) modules.push(m);
    byVersion.set(need.version, modules);
  }
  return [...byVersion].map(([version, modules]) => {
    const editor = matchingEditor(unity.editors, version);
    return { version, modules, editor, missing: missingModules(editor, modules) };
  });
}

export function useUnityRequirements(): { unity: UnityInstallsView | null; needs: UnityRequirement[]; reload: () => void } {
  const [state, setState] = useState<{ unity: UnityInstallsView | null; needs: UnityRequirement[] }>({ unity: null, needs: [] });
  const [round, setRound] = useState(0);
  useEffect(() => {
    let current = true;
    Promise.all([kpmApi.unity(), readTemplateNeeds()]).then(
      ([unity, needs]) => {
        if (current) setState({ unity, needs: requirementsOf(unity, needs) });
      },
      // Without the Unity view the previous state stays and nothing is shown.
      () => {},
    );
    return () => {
      current = false;
    };
  }, [round]);
  const reload = useCallback(() => setRound((r) => r + 1), []);
  return { ...state, reload };
}
