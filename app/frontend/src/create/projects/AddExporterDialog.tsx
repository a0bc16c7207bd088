import { Package } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { pickPath } from "../../api/dialogs";
import { useMutation } from "../../api/mutation";
import { Button } from "../../ui/button";
import { Tag } from "../../ui/tag";
import { applyProjectChange } from "../approval/applyProjectChange";
import { useApproval, useChooseRepository } from "../approval/ApprovalProvider";
import { exporterPackage } from "../constants";
import { kpmApi } from "../kpmApi";
import type { AppliedOutcome, ProjectSummary } from "../kpmTypes";
import { describeChange } from "../shared/describeChange";
import { failureText } from "../../api/failureText";
import { KpmDialog } from "../shared/KpmDialog";
import { KpmErrorBox } from "../shared/KpmErrorBox";
import { KpmNotice } from "../shared/KpmNotice";
import { KpmProgressLine } from "../shared/KpmProgressLine";
import { WarningsDisclosure } from "../shared/WarningsDisclosure";
import { openInUnityNotice } from "./projectActions";

export interface AddExporterDialogProps {
  defaultPath: string;
  onClose: () => void;
  onDone: (path: string) => void;
}

const menuPath = <span className="font-mono">Tolmek › Export Avatar for Tolmek…</span>;

export function AddExporterDialog({ defaultPath, onClose, onDone }: AddExporterDialogProps) {
  const requestApproval = useApproval();
  const chooseRepository = useChooseRepository();
  const [project, setProject] = useState<ProjectSummary | null>(null);
  const [result, setResult] = useState<AppliedOutcome | null>(null);
  const [problems, setProblems] = useState<string[]>([]);
  const [unityNotice, setUnityNotice] = useState<string | null>(null);

  const chooser = useMutation(async () => {
    const folder = await pickPath({
      directory: true,
      title: "Choose the Unity project to add the exporter to",
      ...(defaultPath ? { defaultPath } : {}),
    });
    if (folder) setProject(await kpmApi.addProject(folder));
  });
  const adder = useMutation(async (path: string) => {
    const outcome = await applyProjectChange(requestApproval, chooseRepository, path, {
      kind: "add",
      name: exporterPackage,
      alongsideMck: true,
    });
    if (outcome?.status !== "applied") return;
    setResult(outcome);
    try {
      setProblems((await kpmApi.project(path)).problems);
    } catch {
      // The problems are a hint; the exporter is in.
    }
  });
  const opener = useMutation((path: string) => kpmApi.openInUnity(path), {
    onSuccess: (editor) =>
      setUnityNotice(openInUnityNotice(editor, (v) => `Unity ${v} is not installed. Open the project page to install it with Unity Hub.`)),
  });
  const choosing = chooser.busy;
  const busy = adder.busy;
  const error = failureText(adder.error, chooser.error, opener.error);
  // Choosing or adding starts over: what failed before is no longer the point.
  const start = (step: () => Promise<unknown>) => {
    for (const m of [chooser, adder, opener]) m.reset();
    void step();
  };
  const choose = () => start(() => chooser.run());
  const asked = useRef(false);
  useEffect(() => {
    if (asked.current) return;
    asked.current = true;
    choose();
    // Only on the first mount.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const add = () => project && start(() => adder.run(project.path));
  const openInUnity = () => project && void opener.run(project.path);

  const canAdd = !!project && project.exists && !project.error && !busy && !choosing;
  return (
    <KpmDialog
      title="Add exporter to project"
      icon={<Package />}
      busy={busy}
      onClose={onClose}
      footer={
        result && project ? (
          <>
            <Button variant="ghost" onClick={onClose}>
              Close
            </Button>
            <Button variant="secondary" onClick={openInUnity}>
              Open in Unity
            </Button>
            <Button onClick={() => onDone(project.path)}>Show project</Button>
          </>
        ) : (
          <>
            <Button variant="ghost" disabled={busy} onClick={onClose}>
              Cancel
            </Button>
            <Button disabled={!canAdd} onClick={add}>
              Add exporter
            </Button>
          </>
        )
      }
    >
      <p className="text-[14px] text-text-secondary">
        Puts the Tolmek Port Exporter into a Unity project you already have. Pick the project folder, the one that holds Assets and
        Packages. The exporter goes into its Packages folder, and the next time the project opens in Unity the menu bar has {menuPath}
      </p>
      {project ? (
        <div className="flex items-start gap-3 rounded-md border border-line-card bg-canvas px-3.5 py-2.5">
          <div className="flex min-w-0 flex-1 flex-col gap-1">
            <div className="flex flex-wrap items-center gap-2">
              <span className="font-bold">{project.name}</span>
              {project.unityVersion && <span className="text-[12px] text-text-muted">Unity {project.unityVersion}</span>}
              {project.needsMigration && <Tag variant="neutral">MCK project</Tag>}
              {project.managed && <Tag variant="info">{project.packageCount} KPM packages</Tag>}
            </div>
            <span className="truncate font-mono text-[12px] text-text-muted">{project.path}</span>
            {project.error && <span className="text-[12px] text-attention-text">{project.error}</span>}
          </div>
          {!result && (
            <Button variant="ghost" size="xs" disabled={choosing || busy} onClick={choose}>
              Change
            </Button>
          )}
        </div>
      ) : (
        <Button variant="secondary" disabled={choosing} onClick={choose}>
          Choose project folder
        </Button>
      )}
      {!result && project?.needsMigration && (
        <KpmNotice>
          This project is set up with MCK. The exporter goes in beside it and MCK keeps managing everything else; nothing needs migrating
          for this.
        </KpmNotice>
      )}
      {!result && project && !project.managed && !project.needsMigration && (
        <KpmNotice>Adding the exporter sets this project up for KPM (Packages/kpm-manifest.json).</KpmNotice>
      )}
      {result && (
        <>
          <KpmNotice tone="info">{describeChange(result)}</KpmNotice>
          <WarningsDisclosure warnings={result.warnings} />
          {problems.length > 0 && (
            <KpmNotice tone="attention">
              <div className="font-bold">Worth a look in this project</div>
              {problems.map((p, i) => (
                <div key={i} className="font-mono text-[12px]">
                  {p}
                </div>
              ))}
            </KpmNotice>
          )}
          <KpmNotice>Next: open the project in Unity and let it compile. The menu bar then has {menuPath}</KpmNotice>
        </>
      )}
      {unityNotice && <KpmNotice>{unityNotice}</KpmNotice>}
      <KpmProgressLine label="Adding the exporter" active={busy} />
      <KpmErrorBox title={project ? "Could not add the exporter" : "Could not use that folder"} error={error} />
    </KpmDialog>
  );
}
