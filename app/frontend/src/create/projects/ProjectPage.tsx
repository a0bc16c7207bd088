import { ArrowLeft, FolderOpen, Trash2 } from "lucide-react";
import { useState } from "react";
import { useQuery } from "../../api/query";
import { useMutation } from "../../api/mutation";
import { ShownName, shownName } from "../../ui/shownName";
import { PathLine } from "../../ui/fittedText";
import { Button } from "../../ui/button";
import { Tag } from "../../ui/tag";
import { ProjectAcceleratorRow } from "../accelerator/ProjectAcceleratorRow";
import { applyProjectChange } from "../approval/applyProjectChange";
import { useApproval, useChooseRepository } from "../approval/ApprovalProvider";
import { kpmApi } from "../kpmApi";
import { kpmKeys, kpmQueries } from "../kpmQueries";
import type { ChangeOp, LocalPackage } from "../kpmTypes";
import { PackagePickerDialog } from "../packages/PackagePickerDialog";
import { PublishPackageDialog } from "../packages/PublishPackageDialog";
import { describeChange } from "../shared/describeChange";
import { failureText } from "../../api/failureText";
import { errorText } from "../../api/errorText";
import { KpmEmptyState } from "../shared/KpmEmptyState";
import { KpmErrorBox } from "../shared/KpmErrorBox";
import { KpmNotice } from "../shared/KpmNotice";
import { KpmProgressLine } from "../shared/KpmProgressLine";
import { KpmSection } from "../shared/KpmSection";
import { cancelledJobText, isCancelled, jobFailureText } from "../shared/kpmJobText";
import { RequiredEditorNotice } from "../shared/RequiredEditorNotice";
import { WarningsDisclosure } from "../shared/WarningsDisclosure";
import { TemplateFromProjectDialog } from "../templates/TemplateFromProjectDialog";
import { DeleteProjectDialog } from "./DeleteProjectDialog";
import { MoreMenu } from "./MoreMenu";
import { openInUnityNotice, showInFolder } from "./projectActions";
import { ProjectTile } from "./ProjectTile";
import { updateTarget } from "./updateTarget";

const openOffIds = { missing: "project-folder-missing", editor: "project-editor-missing" };

export interface ProjectPageProps {
  path: string;
  onBack: () => void;
}

export function ProjectPage({ path, onBack }: ProjectPageProps) {
  const requestApproval = useApproval();
  const chooseRepository = useChooseRepository();
  const project = useQuery(kpmQueries.project(path));
  const detail = project.data ?? null;
  // What a delete left to say when the project stays on the list.
  const [listError, setListError] = useState<string | null>(null);
  const [result, setResult] = useState<{ text: string; warnings: string[] } | null>(null);
  const [picking, setPicking] = useState(false);
  const [publishing, setPublishing] = useState<LocalPackage | null>(null);
  const [deleting, setDeleting] = useState(false);
  const [savingTemplate, setSavingTemplate] = useState(false);

  // A job's failure names the job; a cancelled job is a result, not a failure.
  const job = async <R,>(label: string, run: () => Promise<R>): Promise<R | undefined> => {
    try {
      return await run();
    } catch (e) {
      const text = errorText(e);
      if (!isCancelled(text)) throw new Error(jobFailureText(label, text));
      setResult({ text: cancelledJobText(label), warnings: [] });
      return undefined;
    }
  };
  // The label names the change while it runs.
  const change = useMutation(
    (label: string, op: ChangeOp) =>
      job(label, async () => {
        const outcome = await applyProjectChange(requestApproval, chooseRepository, path, op);
        if (outcome === null) setResult({ text: "Nothing changed: the source was not allowed.", warnings: [] });
        else if (outcome.status === "applied") setResult({ text: describeChange(outcome), warnings: outcome.warnings });
      }),
    { invalidates: [kpmKeys.project(path)] },
  );
  const checkUpdates = useMutation(
    () => {
      setResult(null);
      return job("Checking for updates", () => kpmApi.refresh());
    },
    { invalidates: [kpmKeys.project(path)] },
  );
  const openInUnity = useMutation(() => kpmApi.openInUnity(path), {
    onSuccess: (editor) => {
      const text = openInUnityNotice(editor, (v) => `Unity ${v} is not installed; install it with Unity Hub below.`);
      if (text) setResult({ text, warnings: [] });
    },
  });
  const forget = useMutation(() => kpmApi.forgetProject(path), { onSuccess: onBack });
  const actions = [change, checkUpdates, openInUnity, forget];
  const error = failureText(...actions.map((a) => a.error), listError, project.error);
  // A change or Open in Unity starts with a clean slate: earlier failures go.
  const clearErrors = () => {
    for (const a of actions) a.reset();
    setListError(null);
  };
  const runChange = (label: string, op: ChangeOp) => {
    clearErrors();
    setResult(null);
    void change.run(label, op);
  };

  const running = change.busy ? change.variables![0] : checkUpdates.busy ? "Checking for updates" : null;
  const s = detail?.summary;
  const missing = !!s && !s.exists;
  const locked = running !== null || missing;
  const updates = detail?.updates.length ?? 0;
  const canOpen = !missing && !!detail?.editor.installed;
  // What says why Open in Unity is off, while it is.
  const openOff = missing ? openOffIds.missing : detail && detail.editor.installed === null ? openOffIds.editor : null;

  return (
    <div className="flex flex-col gap-4">
      <div className="flex flex-wrap items-center gap-3">
        <Button variant="ghost" size="icon-sm" aria-label="Back" data-tooltip="Back" onClick={onBack}>
          <ArrowLeft aria-hidden="true" />
        </Button>
        <ProjectTile name={s?.name ?? "?"} large muted={missing || !!s?.needsMigration} />
        <div className="flex min-w-0 flex-1 flex-col gap-1">
          <div className="flex min-w-0 flex-wrap items-center gap-2">
            <h2 className="type-card-title min-w-0 max-w-full truncate" data-tooltip={s ? shownName(s.name) : undefined}>
              {s ? <ShownName text={s.name} /> : "..."}
            </h2>
            {detail?.editor.version && <Tag variant="neutral">Unity {detail.editor.version}</Tag>}
            {missing && <Tag variant="attention">missing</Tag>}
          </div>
          <PathLine path={path} className="font-mono text-[12px] text-text-muted" />
        </div>
        <Button
          variant="outline"
          size="icon-sm"
          aria-label="Show in folder"
          data-tooltip="Show in folder"
          onClick={() => showInFolder(path)}
        >
          <FolderOpen aria-hidden="true" />
        </Button>
        {/* Enabled once the project's editor is known to be installed; the notice below says why not.
            Off, it is drawn as a plain button: the action style's disabled look reads as enabled. */}
        <Button
          variant={canOpen ? "action" : "secondary"}
          size="sm"
          disabled={!canOpen}
          aria-describedby={openOff ?? undefined}
          onClick={() => {
            clearErrors();
            void openInUnity.run();
          }}
        >
          Open in Unity
        </Button>
        <MoreMenu
          title="More"
          items={[
            { label: "Remove from list", disabled: running !== null, onSelect: () => void forget.run() },
            { label: "Delete project", danger: true, disabled: running !== null || missing, onSelect: () => setDeleting(true) },
          ]}
        />
      </div>
      {missing && (
        <p id={openOffIds.missing} className="text-[13px] text-text-secondary">
          The project folder is not there any more, so it cannot be opened.
        </p>
      )}
      {detail && detail.editor.installed === null && (
        <div id={openOffIds.editor}>
          <RequiredEditorNotice editor={detail.editor} />
        </div>
      )}
      {s?.exists && <ProjectAcceleratorRow path={path} />}
      <div className="flex flex-wrap items-center gap-2">
        <Button size="sm" disabled={locked} onClick={() => setPicking(true)}>
          Add package
        </Button>
        <Button
          variant="secondary"
          size="sm"
          disabled={locked || updates === 0}
          onClick={() => runChange("Upgrading", { kind: "upgrade" })}
        >
          Upgrade all{updates > 0 && ` (${updates})`}
        </Button>
        <Button
          variant="secondary"
          size="sm"
          disabled={locked}
          data-tooltip="Install what the project asks for, keeping the locked versions"
          onClick={() => runChange("Resolving", { kind: "resolve" })}
        >
          Resolve
        </Button>
        <Button
          variant="secondary"
          size="sm"
          disabled={locked || !detail?.packages.some((p) => p.locked)}
          data-tooltip="Reinstall every locked package from its archive"
          onClick={() => runChange("Repairing", { kind: "repair" })}
        >
          Repair
        </Button>
        <Button variant="secondary" size="sm" disabled={locked || !s?.managed} onClick={() => setSavingTemplate(true)}>
          Save as template
        </Button>
        <span className="flex-1" />
        <Button
          variant="ghost"
          size="sm"
          disabled={running !== null}
          data-tooltip="Fetch the listings again and check for updates"
          onClick={() => void checkUpdates.run()}
        >
          Check for updates
        </Button>
      </div>
      <KpmProgressLine label={running ?? ""} active={running !== null} />
      <KpmErrorBox error={error} />
      {result && (
        <>
          <KpmNotice>{result.text}</KpmNotice>
          <WarningsDisclosure warnings={result.warnings} />
        </>
      )}
      {detail && detail.problems.length > 0 && (
        <div className="flex flex-col gap-1 rounded-md border border-attention/40 bg-attention/[0.12] px-4 py-3 text-attention-text">
          <div className="font-extrabold">Problems</div>
          {detail.problems.map((p, i) => (
            <div key={i} className="font-mono text-[12px]">
              {p}
            </div>
          ))}
          <div className="text-[13px]">Repair usually fixes a missing or damaged package.</div>
        </div>
      )}
      {s && !s.managed && !s.needsMigration && (
        <KpmNotice tone="info">This project has no Packages/kpm-manifest.json yet. Adding a package sets it up for KPM.</KpmNotice>
      )}
      {detail && (
        <KpmSection level={3} title="Packages">
          {detail.packages.length === 0 ? (
            <KpmEmptyState title="No KPM packages">Add the Tolmek SDK or any package from your repositories.</KpmEmptyState>
          ) : (
            <table className="w-full text-left text-[13px]">
              <thead className="text-text-label">
                <tr>
                  <th className="py-1.5 font-bold">Package</th>
                  <th className="py-1.5 font-bold">Asks for</th>
                  <th className="py-1.5 font-bold">Installed</th>
                  <th className="py-1.5 font-bold">Update</th>
                  <th />
                </tr>
              </thead>
              <tbody>
                {detail.packages.map((p) => {
                  const target = updateTarget(p, detail.updates);
                  return (
                    <tr key={p.name} data-testid="package-row" className="border-t border-line-hairline">
                      <td className="py-2">
                        <div className="font-bold">{p.displayName ?? p.name}</div>
                        <div className="font-mono text-[12px] text-text-muted">
                          {p.name}
                          {p.repository && ` from ${p.repository}`}
                        </div>
                      </td>
                      <td className="font-mono">{p.requested ?? "dependency"}</td>
                      <td className="font-mono">
                        {p.installed ?? <span className="text-attention-text">missing</span>}
                        {p.locked && p.locked !== p.installed && <span className="text-attention-text"> (lock {p.locked})</span>}
                      </td>
                      <td data-testid="update">
                        {target ? (
                          <Button
                            variant="link"
                            size="xs"
                            className="px-0 font-mono"
                            data-tooltip={target.tooltip}
                            disabled={locked}
                            onClick={() => runChange(`Upgrading ${p.name}`, { kind: "upgrade", name: p.name })}
                          >
                            {target.version}
                          </Button>
                        ) : (
                          "-"
                        )}
                      </td>
                      <td className="text-right">
                        {p.requested !== null && (
                          <Button
                            variant="danger"
                            size="icon-xs"
                            aria-label={`Remove ${p.name}`}
                            data-tooltip={`Remove ${p.name}`}
                            disabled={locked}
                            onClick={() => runChange(`Removing ${p.name}`, { kind: "remove", name: p.name })}
                          >
                            <Trash2 aria-hidden="true" />
                          </Button>
                        )}
                      </td>
                    </tr>
                  );
                })}
              </tbody>
            </table>
          )}
          <WarningsDisclosure warnings={detail.warnings} />
        </KpmSection>
      )}
      {detail && detail.localPackages.length > 0 && (
        <KpmSection level={3} title="Your packages in this project">
          <p className="text-[13px] text-text-secondary">
            Packages in Packages/ that KPM did not install. Publish one to the Orvane registry under a namespace you own.
          </p>
          {detail.localPackages.map((p) => (
            <div key={p.dir} className="flex items-center gap-3 text-[13px]">
              <span className="flex min-w-0 flex-1 flex-col">
                <span className="font-bold">{p.displayName ?? p.name}</span>
                <span className="font-mono text-[12px] text-text-muted">
                  {p.name} {p.version}
                </span>
              </span>
              <Button variant="secondary" size="xs" disabled={running !== null} onClick={() => setPublishing(p)}>
                Publish
              </Button>
            </div>
          ))}
        </KpmSection>
      )}
      {picking && (
        <PackagePickerDialog
          onClose={() => setPicking(false)}
          onPick={(name, range) => {
            setPicking(false);
            runChange(`Adding ${name}`, { kind: "add", name, range });
          }}
        />
      )}
      {savingTemplate && <TemplateFromProjectDialog path={path} onClose={() => setSavingTemplate(false)} />}
      {publishing && <PublishPackageDialog pkg={publishing} onClose={() => setPublishing(null)} />}
      {deleting && (
        <DeleteProjectDialog
          path={path}
          onClose={() => setDeleting(false)}
          onDeleted={(r) => {
            setDeleting(false);
            if (r.listError) {
              setListError(r.listError);
              void project.refresh();
            } else onBack();
          }}
        />
      )}
    </div>
  );
}
