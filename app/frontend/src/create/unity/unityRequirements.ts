import { endpoint, useQuery } from "../../api/query";
import { officialTemplates } from "../constants";
import { kpmApi } from "../kpmApi";
import { kpmKeys } from "../kpmQueries";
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

export const templateNeedsQuery = endpoint(kpmKeys.templateNeeds, readTemplateNeeds);

const requirementsQuery = endpoint(
  kpmKeys.unityRequirements,
  async (): Promise<{ unity: UnityInstallsView; needs: UnityRequirement[] }> => {
    const [unity, needs] = await Promise.all([kpmApi.unity(), readTemplateNeeds()]);
    return { unity, needs: requirementsOf(unity, needs) };
  },
);

export function useUnityRequirements(): { unity: UnityInstallsView | null; needs: UnityRequirement[]; reload: () => void } {
  // Without the Unity view the previous answer stays and nothing is shown.
  const { data, refresh } = useQuery(requirementsQuery);
  return { unity: data?.unity ?? null, needs: data?.needs ?? [], reload: () => void refresh() };
}
