// One wrapper per package-manager command: exactly the command's keys, an
// optional argument the caller leaves out sent as null, the command's promise
// unchanged (a failure rejects with the back end's text).
import { invokeCommand, payloadSubscription } from "../api/bridge";
import type { Tool } from "../api/generated/contract";
import type { ChangeOp, CreateRequest, KpmPrefsUpdate, TemplateDefinition } from "./kpmTypes";

const orNull = <T>(value: T | null | undefined): T | null => value ?? null;

export const kpmApi = {
  prefs: () => invokeCommand("kpm_prefs"),
  setPrefs: (update: KpmPrefsUpdate) => invokeCommand("kpm_set_prefs", { update }),
  revokeApproval: (key: string) => invokeCommand("kpm_revoke_approval", { key }),
  projects: () => invokeCommand("kpm_projects"),
  addProject: (path: string) => invokeCommand("kpm_project_add", { path }),
  forgetProject: (path: string) => invokeCommand("kpm_project_forget", { path }),
  deleteProjectPreview: (path: string) => invokeCommand("kpm_project_delete_preview", { path }),
  deleteProject: (path: string, confirmName: string, permanent: boolean) =>
    invokeCommand("kpm_project_delete", { path, confirmName, permanent }),
  project: (path: string) => invokeCommand("kpm_project", { path }),
  // The command's table takes `approve` as a required list: never null.
  change: (path: string, op: ChangeOp, approve?: string[] | null) =>
    invokeCommand("kpm_project_change", { path, op, approve: approve ?? [] }),
  createProject: (request: CreateRequest & { approve: string[] }) =>
    invokeCommand("kpm_create_project", { request: { ...request, unity: orNull(request.unity) } }),
  migrateProject: (path: string) => invokeCommand("kpm_migrate_project", { path }),
  openInUnity: (path: string) => invokeCommand("kpm_open_in_unity", { path }),
  browse: (repository?: string | null, search?: string | null, refresh?: boolean) =>
    invokeCommand("kpm_browse", { repository: orNull(repository), search: orNull(search), refresh: refresh ?? false }),
  repositories: (refresh?: boolean) => invokeCommand("kpm_repositories", { refresh: refresh ?? false }),
  addRepository: (url: string, headers: [string, string][], approve: boolean) =>
    invokeCommand("kpm_add_repository", { url, headers, approve }),
  removeRepository: (url: string) => invokeCommand("kpm_remove_repository", { url }),
  setRepositoryApproved: (url: string, approved: boolean) => invokeCommand("kpm_set_repository_approved", { url, approved }),
  templates: (refresh?: boolean) => invokeCommand("kpm_templates", { refresh: refresh ?? false }),
  saveTemplate: (definition: TemplateDefinition, originalId?: string | null) =>
    invokeCommand("kpm_template_save", { definition, originalId: orNull(originalId) }),
  deleteTemplate: (id: string) => invokeCommand("kpm_template_delete", { id }),
  exportTemplate: (id: string, outDir: string) => invokeCommand("kpm_template_export", { id, outDir }),
  importTemplate: (file: string) => invokeCommand("kpm_template_import", { file }),
  templateFromProject: (path: string, id: string, displayName?: string | null, description?: string | null, base?: string | null) =>
    invokeCommand("kpm_template_from_project", {
      path,
      id,
      displayName: orNull(displayName),
      description: orNull(description),
      base: orNull(base),
    }),
  publishTemplate: (id: string, version: string, license: string) => invokeCommand("kpm_template_publish", { id, version, license }),
  publishPackage: (dir: string) => invokeCommand("kpm_publish_package", { dir }),
  unity: () => invokeCommand("kpm_unity"),
  checkTool: (tool: Tool) => invokeCommand("check_tool", { tool }),
  requiredEditor: (template: string) => invokeCommand("kpm_required_editor", { template }),
  requiredModules: (template: string) => invokeCommand("kpm_required_modules", { template }),
  installUnityModules: (version: string, modules: string[]) => invokeCommand("kpm_install_unity_modules", { version, modules }),
  hubInstallLink: (version: string) => invokeCommand("kpm_hub_install_link", { version }),
  refresh: () => invokeCommand("kpm_refresh"),
  // Ends every package-manager job the page waits on, where it waits.
  cancel: () => invokeCommand("kpm_cancel"),
  takeLink: () => invokeCommand("kpm_take_link"),
};

export type KpmApi = typeof kpmApi;

export const onKpmProgress = payloadSubscription("kpm-progress");
export const onKpmDeepLink = payloadSubscription("kpm-deep-link");
