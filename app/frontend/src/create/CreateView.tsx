import { Hammer, X } from "lucide-react";
import { useCallback, useEffect, useState } from "react";
import { invalidateQueries, useQuery } from "../api/query";
import { useMutation } from "../api/mutation";
import { Button } from "../ui/button";
import { PageHeader } from "../ui/pageHeader";
import { Tab, TabBar } from "../ui/tabs";
import { ApprovalProvider } from "./approval/ApprovalProvider";
import { createTabs } from "./constants";
import { kpmApi } from "./kpmApi";
import { kpmKeys, kpmQueries } from "./kpmQueries";
import { InstallPackageDialog } from "./packages/InstallPackageDialog";
import { PackagesPage } from "./packages/PackagesPage";
import { AddExporterDialog } from "./projects/AddExporterDialog";
import { NewProjectDialog } from "./projects/NewProjectDialog";
import { ProjectPage } from "./projects/ProjectPage";
import { ProjectsPage } from "./projects/ProjectsPage";
import { subscribePendingKpmLink, takePendingKpmLink, type CreateTabId, type KpmLink } from "./pendingLink";
import { AddRepositoryDialog } from "./repositories/AddRepositoryDialog";
import { RepositoriesPage } from "./repositories/RepositoriesPage";
import { CreateFirstRunSetup } from "./setup/CreateFirstRunSetup";
import { failureText } from "../api/failureText";
import { TemplatesPage } from "./templates/TemplatesPage";
import { UnityEditorNotice } from "./unity/UnityEditorNotice";
import { UnityPage } from "./unity/UnityPage";

// Absent (closed), null (the default template) or a template id.
type NewProjectState = { template: string | null } | null;

export function CreateView() {
  return (
    <ApprovalProvider>
      <CreateArea />
    </ApprovalProvider>
  );
}

function CreateArea() {
  const prefsQuery = useQuery(kpmQueries.prefs);
  const saveSetup = useMutation(() => kpmApi.setPrefs({ setupComplete: true }), { onSuccess: prefsQuery.setData });
  const prefs = prefsQuery.data ?? null;
  const prefsError = failureText(saveSetup.error, prefsQuery.error);
  const [tab, setTab] = useState<CreateTabId>("projects");
  const [openProject, setOpenProject] = useState<string | null>(null);
  const [newProject, setNewProject] = useState<NewProjectState>(null);
  const [addRepoLink, setAddRepoLink] = useState<{ url: string; headerNames: string[] } | null>(null);
  const [installLink, setInstallLink] = useState<{ name: string; version: string | null; repo: string | null } | null>(null);
  const [addExporterOpen, setAddExporterOpen] = useState(false);
  const [linkError, setLinkError] = useState<string | null>(null);
  // Counts the times a project page was asked for, so each opens fresh.
  const [visit, setVisit] = useState(0);

  const handle = useCallback((link: KpmLink | null) => {
    if (!link) return;
    switch (link.kind) {
      case "route":
        setTab(link.tab);
        setOpenProject(null);
        if (link.newProject) setNewProject({ template: null });
        if (link.addExporter) setAddExporterOpen(true);
        return;
      case "addRepo":
        setTab("repositories");
        setAddRepoLink({ url: link.url, headerNames: link.headerNames });
        return;
      case "install":
        setInstallLink({ name: link.name, version: link.version ?? null, repo: link.repo ?? null });
        return;
      default:
        setLinkError((link as { reason?: string }).reason ?? "");
    }
  }, []);

  useEffect(() => {
    handle(takePendingKpmLink());
    return subscribePendingKpmLink(() => handle(takePendingKpmLink()));
  }, [handle]);

  // From a dialog or the setup: the project's page, freshly loaded.
  const showProject = useCallback((path: string) => {
    setTab("projects");
    setOpenProject(path);
    setVisit((k) => k + 1);
  }, []);
  // A dialog may have added a project or a repository.
  const reload = useCallback(() => void invalidateQueries([kpmKeys.projects, kpmKeys.repositories]), []);

  // The project a finished setup hands over opens without waiting for the save.
  const finishSetup = (path: string | null) => {
    void saveSetup.run();
    if (path) showProject(path);
  };

  const setupComplete = prefs?.setupComplete === true;
  const showTab = (id: CreateTabId) => {
    setTab(id);
    if (id === "projects") setOpenProject(null);
  };

  return (
    <div className="flex h-full flex-col">
      <PageHeader
        title={
          <span className="flex items-center gap-3">
            <Hammer aria-hidden="true" className="size-6" />
            Create
          </span>
        }
        tabs={
          setupComplete && (
            <TabBar role="navigation" aria-label="Create sections" className="mt-4">
              {createTabs.map((t) => (
                <Tab key={t.id} active={t.id === tab} aria-current={t.id === tab ? "page" : undefined} onClick={() => showTab(t.id)}>
                  {t.label}
                </Tab>
              ))}
            </TabBar>
          )
        }
      />
      <div
        className={
          prefs && !setupComplete
            ? "min-h-0 flex-1 overflow-auto bg-[radial-gradient(ellipse_at_top,hsl(var(--brand-blue)/0.18),transparent_60%)] px-8 pb-8 pt-12"
            : "min-h-0 flex-1 overflow-auto px-8 py-6"
        }
      >
        <div className="flex flex-col gap-4">
          {(linkError !== null || prefsError) && (
            <div
              role="alert"
              className="flex items-start gap-3 rounded-md border border-attention/40 bg-attention/[0.12] px-4 py-3 text-attention-text"
            >
              <div className="min-w-0 flex-1">
                <div className="font-extrabold">
                  {linkError !== null ? "That KPM link could not be used" : "Could not read the KPM settings"}
                </div>
                <div className="whitespace-pre-wrap font-mono text-[12px] [overflow-wrap:anywhere]">{linkError ?? prefsError}</div>
              </div>
              {linkError !== null && (
                <Button variant="ghost" size="icon-sm" aria-label="Dismiss" data-tooltip="Dismiss" onClick={() => setLinkError(null)}>
                  <X aria-hidden="true" />
                </Button>
              )}
            </div>
          )}
          {!prefs ? (
            !prefsError && <p className="text-text-secondary">Loading...</p>
          ) : !setupComplete ? (
            <CreateFirstRunSetup projectsDir={prefs.projectsDir} onFinish={finishSetup} />
          ) : (
            <>
              {/* Mounted while the view stays, so a dismissal holds across tabs. */}
              <div hidden={tab === "unity"}>
                <UnityEditorNotice />
              </div>
              {tab === "projects" &&
                (openProject !== null ? (
                  <ProjectPage key={`${openProject}\n${visit}`} path={openProject} onBack={() => setOpenProject(null)} />
                ) : (
                  <ProjectsPage
                    onOpen={setOpenProject}
                    onNew={() => setNewProject({ template: null })}
                    onAddExporter={() => setAddExporterOpen(true)}
                  />
                ))}
              {tab === "templates" && <TemplatesPage onCreateFrom={(id) => setNewProject({ template: id })} />}
              {tab === "packages" && <PackagesPage onInstall={({ name, repo }) => setInstallLink({ name, version: null, repo })} />}
              {tab === "repositories" && <RepositoriesPage />}
              {tab === "unity" && <UnityPage />}
            </>
          )}
        </div>
      </div>

      {newProject && prefs && (
        <NewProjectDialog
          initialTemplate={newProject.template}
          projectsDir={prefs.projectsDir}
          onClose={() => setNewProject(null)}
          onCreated={(path) => {
            setNewProject(null);
            showProject(path);
          }}
        />
      )}
      {addExporterOpen && prefs && (
        <AddExporterDialog
          defaultPath={prefs.projectsDir}
          onClose={() => {
            setAddExporterOpen(false);
            reload();
          }}
          onDone={(path) => {
            setAddExporterOpen(false);
            showProject(path);
          }}
        />
      )}
      {addRepoLink && (
        <AddRepositoryDialog
          initialUrl={addRepoLink.url}
          headerNames={addRepoLink.headerNames}
          onClose={() => setAddRepoLink(null)}
          onAdded={reload}
        />
      )}
      {installLink && (
        <InstallPackageDialog
          name={installLink.name}
          version={installLink.version}
          repo={installLink.repo}
          onClose={() => setInstallLink(null)}
          onDone={(path) => {
            setInstallLink(null);
            showProject(path);
          }}
        />
      )}
    </div>
  );
}
