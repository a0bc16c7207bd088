// One wrapper per package-manager command: exactly the command's keys, an
// optional argument the caller leaves out sent as null, the command's promise
// unchanged (a failure rejects with the back end's text).
import { invoke, payloadSubscription } from "../api/bridge";
import type { Json } from "../api/types";
import type {
  BrowseResult,
  ChangeOp,
  ChangeOutcome,
  CreateProjectResult,
  CreateRequest,
  DeletePreview,
  DeleteProjectResult,
  KpmPrefsUpdate,
  KpmPrefsView,
  KpmProgress,
  MigrationResult,
  ProjectDetail,
  ProjectSummary,
  ProjectsView,
  PublishResult,
  RepositoryView,
  RequiredEditor,
  TemplateDefinition,
  TemplateEntry,
  TemplatesView,
  UnityInstallsView,
  UnityModulesStatus,
} from "./kpmTypes";
import type { KpmLink } from "./pendingLink";

const orNull = <T>(value: T | null | undefined): T | null => value ?? null;

export const kpmApi = {
  prefs: () => invoke<KpmPrefsView>("kpm_prefs"),
  setPrefs: (update: KpmPrefsUpdate) => invoke<KpmPrefsView>("kpm_set_prefs", { update }),
  revokeApproval: (key: string) => invoke<KpmPrefsView>("kpm_revoke_approval", { key }),
  projects: () => invoke<ProjectsView>("kpm_projects"),
  addProject: (path: string) => invoke<ProjectSummary>("kpm_project_add", { path }),
  forgetProject: (path: string) => invoke<Json>("kpm_project_forget", { path }),
  deleteProjectPreview: (path: string) => invoke<DeletePreview>("kpm_project_delete_preview", { path }),
  deleteProject: (path: string, confirmName: string, permanent: boolean) =>
    invoke<DeleteProjectResult>("kpm_project_delete", { path, confirmName, permanent }),
  project: (path: string) => invoke<ProjectDetail>("kpm_project", { path }),
  // The command's table takes `approve` as a required list: never null.
  change: (path: string, op: ChangeOp, approve?: string[] | null) =>
    invoke<ChangeOutcome>("kpm_project_change", { path, op, approve: approve ?? [] }),
  createProject: (request: CreateRequest & { approve: string[] }) =>
    invoke<CreateProjectResult>("kpm_create_project", { request: { ...request, unity: orNull(request.unity) } }),
  migrateProject: (path: string) => invoke<MigrationResult>("kpm_migrate_project", { path }),
  openInUnity: (path: string) => invoke<RequiredEditor>("kpm_open_in_unity", { path }),
  browse: (repository?: string | null, search?: string | null, refresh?: boolean) =>
    invoke<BrowseResult>("kpm_browse", { repository: orNull(repository), search: orNull(search), refresh: refresh ?? false }),
  repositories: (refresh?: boolean) => invoke<RepositoryView[]>("kpm_repositories", { refresh: refresh ?? false }),
  addRepository: (url: string, headers: [string, string][], approve: boolean) =>
    invoke<RepositoryView>("kpm_add_repository", { url, headers, approve }),
  removeRepository: (url: string) => invoke<Json>("kpm_remove_repository", { url }),
  setRepositoryApproved: (url: string, approved: boolean) => invoke<Json>("kpm_set_repository_approved", { url, approved }),
  templates: (refresh?: boolean) => invoke<TemplatesView>("kpm_templates", { refresh: refresh ?? false }),
  saveTemplate: (definition: TemplateDefinition, originalId?: string | null) =>
    invoke<Json>("kpm_template_save", { definition, originalId: orNull(originalId) }),
  deleteTemplate: (id: string) => invoke<Json>("kpm_template_delete", { id }),
  exportTemplate: (id: string, outDir: string) => invoke<string>("kpm_template_export", { id, outDir }),
  importTemplate: (file: string) => invoke<TemplateDefinition>("kpm_template_import", { file }),
  templateFromProject: (path: string, id: string, displayName?: string | null, description?: string | null, base?: string | null) =>
    invoke<TemplateEntry>("kpm_template_from_project", {
      path,
      id,
      displayName: orNull(displayName),
      description: orNull(description),
      base: orNull(base),
    }),
  publishTemplate: (id: string, version: string, license: string) =>
    invoke<PublishResult>("kpm_template_publish", { id, version, license }),
  publishPackage: (dir: string) => invoke<PublishResult>("kpm_publish_package", { dir }),
  unity: () => invoke<UnityInstallsView>("kpm_unity"),
  requiredEditor: (template: string) => invoke<string | null>("kpm_required_editor", { template }),
  requiredModules: (template: string) => invoke<string[]>("kpm_required_modules", { template }),
  installUnityModules: (version: string, modules: string[]) =>
    invoke<UnityModulesStatus>("kpm_install_unity_modules", { version, modules }),
  hubInstallLink: (version: string) => invoke<string | null>("kpm_hub_install_link", { version }),
  refresh: () => invoke<Json>("kpm_refresh"),
  takeLink: () => invoke<KpmLink | null>("kpm_take_link"),
};

export type KpmApi = typeof kpmApi;

export const onKpmProgress = payloadSubscription<KpmProgress>("kpm-progress");
export const onKpmDeepLink = payloadSubscription<unknown>("kpm-deep-link");
