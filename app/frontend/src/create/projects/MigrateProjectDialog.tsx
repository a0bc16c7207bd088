import { ArrowRightLeft } from "lucide-react";
import { useState } from "react";
import { useMutation } from "../../api/mutation";
import { Button } from "../../ui/button";
import { useApproval } from "../approval/ApprovalProvider";
import { resolvePending } from "../approval/resolvePending";
import { kpmApi } from "../kpmApi";
import type { ChangeOutcome, ProjectSummary } from "../kpmTypes";
import { describeChange } from "../shared/describeChange";
import { failureText } from "../../api/failureText";
import { KpmDialog } from "../shared/KpmDialog";
import { KpmErrorBox } from "../shared/KpmErrorBox";
import { KpmNotice } from "../shared/KpmNotice";
import { KpmProgressLine } from "../shared/KpmProgressLine";
import { WarningsDisclosure } from "../shared/WarningsDisclosure";

export interface MigrateProjectDialogProps {
  project: ProjectSummary;
  onClose: () => void;
  onDone: () => void;
}

export function MigrateProjectDialog({ project, onClose, onDone }: MigrateProjectDialogProps) {
  const requestApproval = useApproval();
  const [result, setResult] = useState<{ moved: string[]; kept: string[]; resolve: ChangeOutcome } | null>(null);
  const migration = useMutation(async () => {
    const r = await kpmApi.migrateProject(project.path);
    const resolve = await resolvePending(requestApproval, project.path, r.resolve);
    setResult({ moved: r.moved, kept: r.keptInMpm, resolve });
  });
  const busy = migration.busy;
  const error = failureText(migration.error);

  return (
    <KpmDialog
      title={`Migrate ${project.name}`}
      icon={<ArrowRightLeft />}
      busy={busy}
      onClose={result ? onDone : onClose}
      footer={
        result ? (
          <Button onClick={onDone}>Open project</Button>
        ) : (
          <>
            <Button variant="ghost" disabled={busy} onClick={onClose}>
              Cancel
            </Button>
            <Button disabled={busy} onClick={() => void migration.run()}>
              Migrate
            </Button>
          </>
        )
      }
    >
      {result ? (
        <>
          <p className="text-[14px]">Moved to KPM: {result.moved.length > 0 ? result.moved.join(", ") : "nothing"}</p>
          {result.kept.length > 0 && <p className="text-[14px]">Left for MCK: {result.kept.join(", ")}</p>}
          {result.resolve.status === "applied" ? (
            <>
              <KpmNotice tone="info">{describeChange(result.resolve)}</KpmNotice>
              <WarningsDisclosure warnings={result.resolve.warnings} />
            </>
          ) : (
            <KpmNotice tone="attention">The packages were not installed because their source was not allowed.</KpmNotice>
          )}
        </>
      ) : (
        <p className="text-[14px] text-text-secondary">
          This project was set up with MCK (Packages/mpm-manifest.json). Migrating moves its packages to Packages/kpm-manifest.json and
          installs them from KPM. Marrow packages stay in mpm-manifest.json, so the project still opens in MCK for those.
        </p>
      )}
      <KpmProgressLine label="Migrating" active={busy} />
      <KpmErrorBox title="Migration failed" error={error} />
    </KpmDialog>
  );
}
