import { Button } from "../../ui/button";
import { mergeClasses } from "../../ui/mergeClasses";
import { ShownName, shownName } from "../../ui/shownName";
import { Tag } from "../../ui/tag";
import { OneLine, PathLine, TwoLines } from "../../ui/fittedText";
import type { ProjectSummary } from "../kpmTypes";
import { MoreMenu } from "./MoreMenu";
import { showInFolder } from "./projectActions";
import { ProjectTile } from "./ProjectTile";

export interface ProjectRowProps {
  project: ProjectSummary;
  onOpen: () => void;
  onUnity: () => void;
  onMigrate: () => void;
  onForget: () => void;
  onDelete: () => void;
}

export function ProjectRow({ project: p, onOpen, onUnity, onMigrate, onForget, onDelete }: ProjectRowProps) {
  const missing = !p.exists;
  return (
    <li
      data-testid="project-row"
      className={mergeClasses("flex items-center gap-4 rounded-lg border border-line-card bg-panel px-4 py-3", missing && "opacity-60")}
    >
      <button type="button" disabled={missing} onClick={onOpen} className="flex min-w-0 flex-1 items-center gap-3 text-left">
        <ProjectTile name={p.name} muted={missing || p.needsMigration} />
        <span className="flex min-w-0 flex-col">
          <span className="flex min-w-0 items-center gap-2 font-bold">
            <OneLine text={shownName(p.name)}>
              <ShownName text={p.name} />
            </OneLine>
            {missing && (
              <Tag variant="attention" className="shrink-0">
                missing
              </Tag>
            )}
          </span>
          <PathLine path={p.path} className="font-mono text-[12px] text-text-muted" />
          {p.error && <TwoLines text={p.error} className="text-[12px] text-attention-text" />}
        </span>
      </button>
      <span className="w-32 shrink-0 text-[13px] text-text-secondary">{p.unityVersion && `Unity ${p.unityVersion}`}</span>
      <span className="w-36 shrink-0 text-[13px] text-text-secondary">
        {p.needsMigration ? (
          <Tag variant="neutral">MCK project</Tag>
        ) : p.managed ? (
          `${p.packageCount} ${p.packageCount === 1 ? "package" : "packages"}`
        ) : (
          "not set up for KPM"
        )}
      </span>
      {p.needsMigration ? (
        <Button variant="secondary" size="xs" onClick={onMigrate}>
          Migrate
        </Button>
      ) : (
        <Button variant="secondary" size="xs" disabled={missing} onClick={onUnity}>
          Open in Unity
        </Button>
      )}
      <MoreMenu
        title={`More actions for ${shownName(p.name)}`}
        items={[
          { label: "Show in folder", disabled: missing, onSelect: () => showInFolder(p.path) },
          { label: "Remove from list", onSelect: onForget },
          { label: "Delete project", danger: true, disabled: missing, onSelect: onDelete },
        ]}
      />
    </li>
  );
}
