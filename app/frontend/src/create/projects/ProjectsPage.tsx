import { FolderOpen, Package, Plus, RefreshCw, Search } from "lucide-react";
import { useState } from "react";
import { pickPath } from "../../api/dialogs";
import { invalidateQueries, useQuery } from "../../api/query";
import { useMutation } from "../../api/mutation";
import { Button } from "../../ui/button";
import { Input } from "../../ui/input";
import { kpmApi } from "../kpmApi";
import { kpmKeys, kpmQueries } from "../kpmQueries";
import type { ProjectSummary } from "../kpmTypes";
import { Spinner } from "../../ui/spinner";
import { KpmEmptyState } from "../shared/KpmEmptyState";
import { failureText } from "../../api/failureText";
import { KpmErrorBox } from "../shared/KpmErrorBox";
import { KpmNotice } from "../shared/KpmNotice";
import { DeleteProjectDialog } from "./DeleteProjectDialog";
import { MigrateProjectDialog } from "./MigrateProjectDialog";
import { deletedNotice, filterProjects, openInUnityNotice } from "./projectActions";
import { ProjectRow } from "./ProjectRow";
import { useUnityHub } from "../unity/useUnityHub";

export interface ProjectsPageProps {
  onOpen: (path: string) => void;
  onNew: () => void;
  onAddExporter: () => void;
}

export function ProjectsPage({ onOpen, onNew, onAddExporter }: ProjectsPageProps) {
  const projects = useQuery(kpmQueries.projects);
  const view = projects.data ?? null;
  const [notice, setNotice] = useState<string | null>(null);
  const [search, setSearch] = useState("");
  const [deleting, setDeleting] = useState<ProjectSummary | null>(null);
  const [migrating, setMigrating] = useState<ProjectSummary | null>(null);

  const addExisting = useMutation(
    async () => {
      const folder = await pickPath({
        directory: true,
        title: "Choose a Unity project folder",
        ...(view?.projectsDir ? { defaultPath: view.projectsDir } : {}),
      });
      if (!folder) return null;
      const summary = await kpmApi.addProject(folder);
      await invalidateQueries([kpmKeys.projects]);
      return summary;
    },
    {
      onSuccess: (summary) => {
        if (!summary) return;
        if (summary.needsMigration) setMigrating(summary);
        else onOpen(summary.path);
      },
    },
  );
  const hub = useUnityHub();
  const openInUnity = useMutation((p: ProjectSummary) => kpmApi.openInUnity(p.path), {
    // Sending someone to a Hub they do not have goes in a circle: the Unity tab offers it.
    onSuccess: (editor) =>
      setNotice(
        openInUnityNotice(editor, (v) =>
          hub.installed === false
            ? `Unity ${v} is not installed, and neither is Unity Hub, which installs it. Get Unity Hub on the Unity tab, then install Unity ${v} with it.`
            : `Unity ${v} is not installed. Open the project to install it with Unity Hub.`,
        ),
      ),
  });
  const forget = useMutation((p: ProjectSummary) => kpmApi.forgetProject(p.path), { invalidates: [kpmKeys.projects] });
  const actions = [addExisting, openInUnity, forget];
  const error = failureText(...actions.map((a) => a.error), projects.error);
  // A list read again stands for the page: what an action said before goes.
  const reload = () => {
    for (const a of actions) a.reset();
    void projects.refresh();
  };

  const shown = view ? filterProjects(view.projects, search) : [];
  return (
    <div className="flex flex-col gap-4">
      <div className="flex flex-wrap items-center gap-2">
        <div className="relative w-full max-w-[300px]">
          <Search aria-hidden="true" className="absolute left-3 top-3 size-4 text-text-label" />
          <Input
            className="pl-9"
            placeholder="Search projects"
            aria-label="Search projects"
            value={search}
            onChange={(e) => setSearch(e.target.value)}
          />
        </div>
        <span className="flex-1" />
        <Button variant="ghost" size="icon-sm" aria-label="Refresh" data-tooltip="Refresh" onClick={reload}>
          <RefreshCw aria-hidden="true" />
        </Button>
        <Button variant="secondary" size="sm" onClick={onAddExporter}>
          <Package aria-hidden="true" />
          Add exporter to project
        </Button>
        <Button variant="secondary" size="sm" onClick={() => void addExisting.run()}>
          <FolderOpen aria-hidden="true" />
          Add existing project
        </Button>
        <Button variant="action" size="sm" onClick={onNew}>
          <Plus aria-hidden="true" />
          New project
        </Button>
      </div>
      <KpmErrorBox error={error} />
      {notice && <KpmNotice>{notice}</KpmNotice>}
      {!view && !error ? (
        <div role="status" className="flex items-center gap-2 text-text-secondary">
          <Spinner size={18} />
          Reading your projects…
        </div>
      ) : view && view.projects.length === 0 ? (
        <KpmEmptyState title="No projects yet">
          Create one from a template, or add a Unity project you already have. New projects go to {view.projectsDir}; change that in
          Settings, Creator.
        </KpmEmptyState>
      ) : view && shown.length === 0 ? (
        <p className="text-text-secondary">No projects match “{search.trim()}”.</p>
      ) : (
        <ul className="flex flex-col gap-2" aria-label="Projects">
          {shown.map((p) => (
            <ProjectRow
              key={p.path}
              project={p}
              onOpen={() => onOpen(p.path)}
              onUnity={() => {
                setNotice(null);
                void openInUnity.run(p);
              }}
              onMigrate={() => setMigrating(p)}
              onForget={() => void forget.run(p)}
              onDelete={() => setDeleting(p)}
            />
          ))}
        </ul>
      )}
      {deleting && (
        <DeleteProjectDialog
          path={deleting.path}
          onClose={() => setDeleting(null)}
          onDeleted={(result) => {
            setNotice(deletedNotice(deleting, result));
            setDeleting(null);
            reload();
          }}
        />
      )}
      {migrating && (
        <MigrateProjectDialog
          project={migrating}
          onClose={() => setMigrating(null)}
          onDone={() => {
            const path = migrating.path;
            setMigrating(null);
            reload();
            onOpen(path);
          }}
        />
      )}
    </div>
  );
}
