import { Package, TriangleAlert } from "lucide-react";
import { useState } from "react";
import { useQuery } from "../../api/query";
import { useMutation } from "../../api/mutation";
import { kpmQueries } from "../kpmQueries";
import { Spinner } from "../../ui/spinner";
import { Button } from "../../ui/button";
import { mergeClasses } from "../../ui/mergeClasses";
import { Tag } from "../../ui/tag";
import { applyProjectChange } from "../approval/applyProjectChange";
import { useApproval, useChooseRepository } from "../approval/ApprovalProvider";
import type { AppliedOutcome, ProjectSummary } from "../kpmTypes";
import { describeChange } from "../shared/describeChange";
import { failureText } from "../../api/failureText";
import { KpmDialog } from "../shared/KpmDialog";
import { KpmErrorBox } from "../shared/KpmErrorBox";
import { KpmNotice } from "../shared/KpmNotice";
import { KpmProgressLine } from "../shared/KpmProgressLine";
import { cancelledJobText, isCancelled, withAdvice } from "../shared/kpmJobText";
import { errorText } from "../../api/errorText";
import { WarningsDisclosure } from "../shared/WarningsDisclosure";
import { AddRepositoryDialog } from "../repositories/AddRepositoryDialog";
import { sameRepository } from "../repositories/repositoryUrl";

export interface InstallPackageDialogProps {
  name: string;
  version?: string | null;
  repo?: string | null;
  onClose: () => void;
  onDone?: (path: string) => void;
}

// The project chosen at first: the first that needs no migration.
export const firstInstallable = (projects: ProjectSummary[]): string | null => projects.find((p) => !p.needsMigration)?.path ?? null;

export function InstallPackageDialog({ name, version, repo, onClose, onDone }: InstallPackageDialogProps) {
  const requestApproval = useApproval();
  const chooseRepository = useChooseRepository();
  const projectsQuery = useQuery(kpmQueries.projects);
  const repositoriesQuery = useQuery(kpmQueries.repositories, { enabled: !!repo });
  const [picked, setPicked] = useState<string | null>(null);
  const [repoAdded, setRepoAdded] = useState(false);
  const [addingRepo, setAddingRepo] = useState(false);
  const [result, setResult] = useState<AppliedOutcome | null>(null);
  const installer = useMutation(
    (path: string) =>
      applyProjectChange(requestApproval, chooseRepository, path, { kind: "add", name, range: version ?? null, repository: repo ?? null }),
    { onSuccess: (outcome) => outcome?.status === "applied" && setResult(outcome) },
  );

  const projects = projectsQuery.data?.projects.filter((p) => p.exists && !p.error) ?? null;
  // The user's pick while the list still holds it, else the first that can take the package.
  const selected = picked && projects?.some((p) => p.path === picked) ? picked : projects && firstInstallable(projects);
  const listed = repositoriesQuery.data;
  const missingRepo = !!repo && !repoAdded && !!listed && !listed.some((r) => sameRepository(r.url, repo));
  const busy = installer.busy;
  // Once an install was tried, its outcome is what counts, not how the lists read.
  const failure = failureText(installer.error, installer.variables ? null : (projectsQuery.error ?? repositoriesQuery.error));
  // A cancelled install is said as such; a failed one with its advice.
  const cancelled = !!installer.error && isCancelled(errorText(installer.error));
  const error = failure && !cancelled ? withAdvice(failure) : null;

  if (addingRepo && repo)
    return <AddRepositoryDialog initialUrl={repo} onClose={() => setAddingRepo(false)} onAdded={() => setRepoAdded(true)} />;

  const project = projects?.find((p) => p.path === selected) ?? null;
  const canInstall = !!project && !project.needsMigration && !missingRepo && !busy;

  const install = () => project && void installer.run(project.path);

  return (
    <KpmDialog
      title="Add a package to a project"
      icon={<Package />}
      busy={busy}
      onClose={onClose}
      footer={
        result ? (
          <>
            <Button variant="ghost" onClick={onClose}>
              Close
            </Button>
            {onDone && project && <Button onClick={() => onDone(project.path)}>Show project</Button>}
          </>
        ) : (
          <>
            <Button variant="ghost" disabled={busy} onClick={onClose}>
              Cancel
            </Button>
            <Button disabled={!canInstall} onClick={() => void install()}>
              Install
            </Button>
          </>
        )
      }
    >
      <div className="rounded-md border border-line-card bg-canvas px-3.5 py-2.5">
        <div className="font-mono text-[13px] font-bold">{name}</div>
        <div className="text-[13px] text-text-secondary">
          {version ? `Version ${version}` : "Newest version"}
          {repo && <span className="[overflow-wrap:anywhere]"> from {repo}</span>}
        </div>
      </div>
      {missingRepo && (
        <div className="flex flex-wrap items-center gap-3 rounded-md border border-attention/40 bg-attention/[0.12] px-3.5 py-2.5 text-[13px] text-attention-text">
          <TriangleAlert aria-hidden="true" className="size-4 shrink-0" />
          <span className="min-w-0 flex-1">This package comes from a repository you have not added yet.</span>
          <Button size="xs" variant="secondary" onClick={() => setAddingRepo(true)}>
            Add repository
          </Button>
        </div>
      )}
      {result ? (
        <>
          <KpmNotice tone="info">{describeChange(result)}</KpmNotice>
          <WarningsDisclosure warnings={result.warnings} />
        </>
      ) : (
        <div className="flex flex-col gap-1.5">
          <span className="type-field-label">Project</span>
          {projects === null ? (
            <div className="flex items-center gap-2 text-[13px] text-text-secondary">
              <Spinner size={16} />
              Loading projects
            </div>
          ) : projects.length === 0 ? (
            <p className="type-small">No projects yet. Create or add one on the Projects page first.</p>
          ) : (
            <div className="flex max-h-56 flex-col gap-1.5 overflow-y-auto">
              {projects.map((p) => (
                <button
                  key={p.path}
                  type="button"
                  aria-pressed={p.path === selected}
                  disabled={busy}
                  onClick={() => setPicked(p.path)}
                  className={mergeClasses(
                    "flex items-center gap-2 rounded-md border px-3 py-2 text-left disabled:opacity-60",
                    p.path === selected ? "surface-selected border-brand" : "border-line-card bg-canvas hover:bg-raised",
                  )}
                >
                  <span className="flex min-w-0 flex-1 flex-col">
                    <span className="font-bold">{p.name}</span>
                    <span className="truncate font-mono text-[12px] text-text-muted">{p.path}</span>
                  </span>
                  {p.needsMigration && <Tag variant="attention">migrate first</Tag>}
                </button>
              ))}
            </div>
          )}
          {project?.needsMigration && (
            <KpmNotice tone="attention">This project was set up with MCK. Migrate it from the Projects page before installing.</KpmNotice>
          )}
        </div>
      )}
      <KpmProgressLine label="Installing" active={busy} />
      {cancelled && <KpmNotice>{cancelledJobText(`Adding ${name}`)}</KpmNotice>}
      <KpmErrorBox title="Could not install" error={error} />
    </KpmDialog>
  );
}
