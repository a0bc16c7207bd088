import { Check, RefreshCw, TriangleAlert } from "lucide-react";
import { openExternalUrl } from "../../api/links";
import { useQuery } from "../../api/query";
import { kpmQueries } from "../kpmQueries";
import { Spinner } from "../../ui/spinner";
import { Button } from "../../ui/button";
import { mergeClasses } from "../../ui/mergeClasses";
import { AcceleratorCard } from "../accelerator/AcceleratorCard";
import { officialTemplates } from "../constants";
import type { EditorInstall, UnityInstallsView } from "../kpmTypes";
import { failureText } from "../../api/failureText";
import { KpmErrorBox } from "../shared/KpmErrorBox";
import { KpmSection } from "../shared/KpmSection";
import { EditorInstallButton } from "./EditorInstallButton";
import { moduleShortLabel, templateLabel } from "./moduleLabels";
import { openUnityHub, UnityModulesNotice } from "./UnityModulesNotice";
import { matchingEditor, missingModules, templateNeedsQuery, type TemplateNeed } from "./unityRequirements";

export interface TemplateRow {
  template: string;
  // Undefined while loading; null when the cached listing does not name it.
  version: string | null | undefined;
  editor: EditorInstall | null;
  missing: string[];
}

export function templateStatus(row: TemplateRow): { text: string; ready: boolean } {
  if (row.version === undefined) return { text: "", ready: false };
  if (row.version === null) return { text: "not in the cached listing yet", ready: false };
  if (row.editor && row.missing.length > 0) return { text: `installed (${row.editor.version}), missing build support`, ready: false };
  if (row.editor) return { text: `installed (${row.editor.version})`, ready: true };
  return { text: "not installed", ready: false };
}

export function templateRows(unity: UnityInstallsView | null, needs: TemplateNeed[] | null): TemplateRow[] {
  return officialTemplates.map((template) => {
    const need = needs?.find((n) => n.template === template);
    if (!need) return { template, version: undefined, editor: null, missing: [] };
    const editor = need.version && unity ? matchingEditor(unity.editors, need.version) : null;
    return { template, version: need.version, editor, missing: missingModules(editor, need.modules) };
  });
}

const openLink = (url: string) => void openExternalUrl(url).catch((e) => console.error("open", e));

export function UnityPage() {
  const unityQuery = useQuery(kpmQueries.unity);
  const needsQuery = useQuery(templateNeedsQuery);
  const unity = unityQuery.data ?? null;
  const needs = needsQuery.data ?? null;
  const loading = unityQuery.loading || needsQuery.loading;
  // A failure shows until the next read starts; the needs never fail.
  const error = unityQuery.loading ? null : failureText(unityQuery.error);
  const load = () => Promise.all([unityQuery.refresh(), needsQuery.refresh()]);

  const rows = templateRows(unity, needs);
  // The missing modules per editor version, for the module notices.
  const missingByVersion = new Map<string, string[]>();
  for (const r of rows) {
    if (!r.editor || r.missing.length === 0) continue;
    const list = missingByVersion.get(r.editor.version) ?? [];
    for (const m of r.missing) if (!list.includes(m)) list.push(m);
    missingByVersion.set(r.editor.version, list);
  }

  return (
    <div className="flex flex-col gap-4">
      <div className="flex flex-wrap items-center gap-3">
        <p className="min-w-0 flex-1 text-[14px] text-text-secondary">
          Unity is installed through Unity Hub, under Unity's own terms. The launcher only finds what is already installed.
        </p>
        <Button variant="secondary" size="sm" disabled={loading} onClick={() => void load()}>
          {loading ? <Spinner size={14} /> : <RefreshCw aria-hidden="true" />}
          Refresh
        </Button>
      </div>
      <KpmErrorBox error={error} />

      <KpmSection title="Unity Hub">
        {!unity ? (
          <div className="flex items-center gap-2 text-text-secondary">
            <Spinner size={16} />
            Looking for Unity Hub
          </div>
        ) : unity.hub.installed ? (
          <div className="flex flex-wrap items-center gap-3">
            <Check aria-hidden="true" className="size-4 text-info" />
            <span className="font-bold">Installed</span>
            <span className="min-w-0 flex-1 truncate font-mono text-[12px] text-text-muted">{unity.hub.location}</span>
            <Button variant="secondary" size="sm" onClick={openUnityHub}>
              Open Unity Hub
            </Button>
          </div>
        ) : (
          <div className="flex flex-wrap items-center gap-3">
            <TriangleAlert aria-hidden="true" className="size-4 text-attention-text" />
            <span className="font-bold">Not found</span>
            <span className="min-w-0 flex-1 text-[13px] text-text-secondary">
              Install Unity Hub from Unity's website, then refresh. If it is installed somewhere unusual it may not be detected; your
              editors are still listed below.
            </span>
            <Button variant="action" size="sm" onClick={() => openLink(unity.hub.downloadUrl)}>
              Get Unity Hub
            </Button>
          </div>
        )}
      </KpmSection>

      <KpmSection title="Editors the templates need">
        <ul className="flex flex-col gap-2">
          {rows.map((r) => {
            const status = templateStatus(r);
            return (
              <li key={r.template} data-testid="template-editor" className="flex items-center gap-3 text-[13px]">
                {status.ready ? (
                  <Check aria-hidden="true" className="size-4 text-info" />
                ) : (
                  <TriangleAlert
                    aria-hidden="true"
                    className={mergeClasses("size-4", r.version ? "text-attention-text" : "text-text-label")}
                  />
                )}
                <span className="font-bold">{templateLabel(r.template)}</span>
                <span className="font-mono text-text-muted">{r.version ?? "unknown"}</span>
                <span
                  className={mergeClasses(
                    "min-w-0 flex-1",
                    status.ready ? "text-info" : r.version ? "text-attention-text" : "text-text-label",
                  )}
                >
                  {status.text}
                </span>
                {r.version && !r.editor && <EditorInstallButton version={r.version} />}
              </li>
            );
          })}
        </ul>
        {[...missingByVersion].map(([version, missing]) => (
          <UnityModulesNotice
            key={version}
            version={version}
            missing={missing}
            hubInstalled={!!unity?.hub.installed}
            onChanged={() => void load()}
          />
        ))}
        <p className="type-small">
          Install opens Unity Hub on the exact editor build, ready to install. When Unity does not know the build, create or open a project
          instead: its page offers the same link.
        </p>
      </KpmSection>

      <KpmSection title="Installed editors">
        {!unity ? (
          <p className="text-text-secondary">Looking for editors</p>
        ) : unity.editors.length === 0 ? (
          <p className="text-text-secondary">No Unity editors found.</p>
        ) : (
          <ul className="flex flex-col gap-2">
            {unity.editors.map((e) => (
              <li key={e.path} className="flex flex-wrap items-center gap-3 text-[13px]">
                <span className="font-mono font-bold">{e.version}</span>
                <span className="min-w-0 flex-1 truncate font-mono text-text-muted" data-tooltip={e.path}>
                  {e.path}
                </span>
                <span className="text-text-secondary" data-tooltip="Build support installed">
                  {e.modules.map(moduleShortLabel).join(" · ")}
                </span>
              </li>
            ))}
          </ul>
        )}
      </KpmSection>

      <AcceleratorCard />
    </div>
  );
}
