import { Boxes, Plus, RefreshCw, Upload } from "lucide-react";
import { useState } from "react";
import { pickPath, type PickPathOptions } from "../../api/dialogs";
import { useQuery } from "../../api/query";
import { useMutation } from "../../api/mutation";
import { Spinner } from "../../ui/spinner";
import { Button } from "../../ui/button";
import { Tag } from "../../ui/tag";
import { kpmApi } from "../kpmApi";
import { kpmKeys, kpmQueries } from "../kpmQueries";
import type { TemplateDefinition, TemplatesView } from "../kpmTypes";
import { failureText } from "../../api/failureText";
import { KpmDialog } from "../shared/KpmDialog";
import { KpmEmptyState } from "../shared/KpmEmptyState";
import { KpmErrorBox } from "../shared/KpmErrorBox";
import { KpmNotice } from "../shared/KpmNotice";
import { KpmSection } from "../shared/KpmSection";
import { preselectedTemplate } from "../projects/templatePreselect";
import { templateChoices } from "../projects/useTemplateChoices";
import { TrustBadge } from "../shared/TrustBadge";
import { WarningsDisclosure } from "../shared/WarningsDisclosure";
import { baseChoices } from "./baseChoices";
import { PublishTemplateDialog } from "./PublishTemplateDialog";
import { TemplateCard } from "./TemplateCard";
import { TemplateEditorDialog } from "./TemplateEditorDialog";
import { OneLine } from "../../ui/fittedText";

// Based on a template a project can be made from, or on nothing yet.
const emptyDefinition = (view: TemplatesView | null): TemplateDefinition => ({
  kpmTemplate: 1,
  id: "",
  base: preselectedTemplate(templateChoices(view), null) ?? "",
  kpmDependencies: {},
  repositories: [],
});

export function TemplatesPage({ onCreateFrom }: { onCreateFrom: (id: string) => void }) {
  const templates = useQuery(kpmQueries.templates);
  const view = templates.data ?? null;
  const loading = templates.loading;
  const [notice, setNotice] = useState<string | null>(null);
  const [editing, setEditing] = useState<{ definition: TemplateDefinition; originalId: string | null } | null>(null);
  const [publishing, setPublishing] = useState<string | null>(null);
  const [deleting, setDeleting] = useState<string | null>(null);

  // One action at a time; a text it gives becomes the notice.
  const action = useMutation(
    async (run: () => Promise<string | null>) => {
      const text = await run();
      if (text) setNotice(text);
    },
    { invalidates: [kpmKeys.templates] },
  );
  const picker = useMutation((options: PickPathOptions) => pickPath(options));
  const acting = action.busy;
  // A read starts over: its failure shows until the next read begins.
  const error = failureText(picker.error, action.error, loading ? null : templates.error);
  const clearErrors = () => {
    action.reset();
    picker.reset();
  };
  const act = async (run: () => Promise<string | null>) => {
    clearErrors();
    setNotice(null);
    await action.run(run);
  };
  const reload = (fresh: boolean) => {
    clearErrors();
    void templates.refresh(fresh);
  };
  const exportTemplate = async (id: string) => {
    const dir = await picker.run({ directory: true, title: "Export the template to" });
    if (dir) await act(async () => `Exported to ${await kpmApi.exportTemplate(id, dir)}`);
  };
  const importTemplate = async () => {
    const file = await picker.run({
      directory: false,
      title: "Import a template",
      filters: [{ name: "Templates", extensions: ["kpmtemplate", "zip"] }],
    });
    if (file) await act(async () => `Imported ${(await kpmApi.importTemplate(file)).id}`);
  };

  const packages = view?.packages ?? [];
  const own = view?.definitions ?? [];
  return (
    <div className="flex flex-col gap-4">
      <div className="flex flex-wrap items-center gap-3">
        <p className="min-w-0 flex-1 text-[14px] text-text-secondary">
          Start a project from a template package, or from your own template layered on one.
        </p>
        <Button variant="secondary" size="sm" disabled={loading} onClick={() => reload(true)}>
          {loading ? <Spinner size={14} /> : <RefreshCw aria-hidden="true" />}
          Refresh
        </Button>
        <Button variant="secondary" size="sm" disabled={acting} onClick={() => void importTemplate()}>
          <Upload aria-hidden="true" />
          Import
        </Button>
        <Button variant="action" size="sm" onClick={() => setEditing({ definition: emptyDefinition(view), originalId: null })}>
          <Plus aria-hidden="true" />
          New template
        </Button>
      </div>
      <KpmErrorBox error={error} />
      {notice && (
        <KpmNotice tone="info">
          <span className="[overflow-wrap:anywhere]">{notice}</span>
        </KpmNotice>
      )}
      <WarningsDisclosure warnings={view?.warnings} />
      <KpmSection title="Template packages">
        {packages.length === 0 ? (
          loading ? (
            <div className="flex items-center gap-2 text-text-secondary">
              <Spinner size={16} />
              Reading repositories
            </div>
          ) : (
            <p className="text-text-secondary">
              {error
                ? "No template packages could be read."
                : "No repository lists a template package. Add a repository that lists one on the Repositories page."}
            </p>
          )
        ) : (
          <ul className="flex flex-col gap-2">
            {packages.map((p) => (
              <li key={`${p.repository}\n${p.name}`} data-testid="template-package" className="flex items-center gap-3">
                <span className="flex size-10 shrink-0 items-center justify-center rounded-md bg-chip text-text-secondary">
                  <Boxes aria-hidden="true" className="size-5" />
                </span>
                <span className="flex min-w-0 flex-1 flex-col">
                  <span className="flex items-center gap-2">
                    <OneLine text={p.displayName} className="font-bold" />
                    <span className="font-mono text-[12px] text-text-muted">{p.version}</span>
                    <TrustBadge origin={p.origin} />
                    {p.unity && <Tag variant="neutral">Unity {p.unity}</Tag>}
                  </span>
                  <OneLine text={p.name} className="font-mono text-[12px] text-text-muted" />
                  {p.description && <OneLine text={p.description} className="text-[12px] text-text-secondary" />}
                </span>
                <Button size="xs" variant="secondary" onClick={() => onCreateFrom(p.name)}>
                  New project
                </Button>
              </li>
            ))}
          </ul>
        )}
      </KpmSection>
      <KpmSection title="My templates">
        {own.length === 0 ? (
          <KpmEmptyState title="No templates of your own yet">
            Make one with New template, import a .kpmtemplate someone shared, or use Save as template on a project.
          </KpmEmptyState>
        ) : (
          <ul className="flex flex-col gap-2">
            {own.map((entry) => (
              <TemplateCard
                key={entry.path}
                entry={entry}
                busy={acting}
                onCreate={() => onCreateFrom(entry.id)}
                onEdit={() => entry.definition && setEditing({ definition: entry.definition, originalId: entry.id })}
                onExport={() => void exportTemplate(entry.id)}
                onPublish={() => setPublishing(entry.id)}
                onDelete={() => setDeleting(entry.id)}
              />
            ))}
          </ul>
        )}
      </KpmSection>
      {editing && (
        <TemplateEditorDialog
          initial={editing.definition}
          originalId={editing.originalId}
          baseChoices={baseChoices(view, editing.originalId)}
          onClose={() => setEditing(null)}
          onSaved={() => {
            setEditing(null);
            reload(false);
          }}
        />
      )}
      {publishing && <PublishTemplateDialog id={publishing} onClose={() => setPublishing(null)} />}
      {deleting && (
        <KpmDialog
          title="Delete template?"
          strip="attention"
          busy={acting}
          onClose={() => setDeleting(null)}
          footer={
            <>
              <Button variant="ghost" disabled={acting} onClick={() => setDeleting(null)}>
                Cancel
              </Button>
              <Button
                variant="destructive"
                disabled={acting}
                onClick={() => {
                  const id = deleting;
                  setDeleting(null);
                  void act(async () => (await kpmApi.deleteTemplate(id), null));
                }}
              >
                Delete
              </Button>
            </>
          }
        >
          <p className="text-[14px] text-text-secondary">
            {deleting} and the files in its folder are deleted from this computer. Projects made from it are not affected.
          </p>
        </KpmDialog>
      )}
    </div>
  );
}
