// The package manager's result shapes as the back end writes them; keys as
// written. Lists the page does not show stay loosely typed.

export type Origin = "official" | "verified" | "community" | "third-party";

export interface PendingApproval {
  key: string;
  name: string;
  origin: Origin;
  // The publisher, or the repository's URL for a third-party origin.
  who: string;
}

// [name, version]
export type NameVersion = [string, string];

export interface AppliedOutcome {
  status: "applied";
  installed: NameVersion[];
  removed: string[];
  unchanged: number;
  warnings: string[];
  upmSet?: NameVersion[];
  upmRemoved?: string[];
  legacyRemoved?: string[];
}

export interface NeedsApprovalOutcome {
  status: "needsApproval";
  items: PendingApproval[];
  install?: NameVersion[];
}

export interface ChooseRepositoryOutcome {
  status: "chooseRepository";
  name: string;
  repositories: string[];
}

export type ChangeOutcome = AppliedOutcome | NeedsApprovalOutcome | ChooseRepositoryOutcome;

export interface RequiredEditor {
  version: string | null;
  revision: string | null;
  // The installed editor's path, or null when it is not installed.
  installed: string | null;
  hubInstallUrl: string | null;
}

export interface CreatedProject {
  status: "created";
  path: string;
  template: string;
  templateVersion: string;
  imports: string[];
  warnings: string[];
  editor: RequiredEditor;
  resolve: ChangeOutcome;
}

export type CreateProjectResult = { status: "needsApproval"; items: PendingApproval[] } | CreatedProject;

export interface CreateRequest {
  template: string;
  parentDir: string;
  name: string;
  unity?: string | null;
}

export type ChangeOp =
  | { kind: "add"; name: string; range?: string | null; repository?: string | null; alongsideMck?: boolean }
  | { kind: "upgrade"; name?: string | null }
  | { kind: "remove"; name: string }
  | { kind: "resolve" }
  | { kind: "repair" };

export interface KpmPrefsView {
  projectsDir: string;
  prerelease: boolean;
  setupComplete: boolean;
  devRegistryUrl: string | null;
  registryUrl: string;
  kpmHome: string;
  approvedPublishers: string[];
  approvedRepositories: string[];
  cliKeyStored: boolean;
}

// Absent and null leave a value as it is.
export interface KpmPrefsUpdate {
  projectsDir?: string | null;
  prerelease?: boolean | null;
  setupComplete?: boolean | null;
  devRegistryUrl?: string | null;
}

export interface ProjectSummary {
  path: string;
  name: string;
  exists: boolean;
  unityVersion: string | null;
  managed: boolean;
  needsMigration: boolean;
  packageCount: number;
  error: string | null;
}

export interface ProjectsView {
  projectsDir: string;
  projects: ProjectSummary[];
}

export interface ProjectPackage {
  name: string;
  displayName: string | null;
  requested: string | null;
  locked: string | null;
  installed: string | null;
  repository: string | null;
}

export interface LocalPackage {
  name: string;
  version: string;
  displayName: string | null;
  dir: string;
}

export interface PackageUpdate {
  name: string;
  installed: string | null;
  wanted: string | null;
  latest: string | null;
}

export interface ProjectDetail {
  summary: ProjectSummary;
  editor: RequiredEditor;
  packages: ProjectPackage[];
  localPackages: LocalPackage[];
  updates: PackageUpdate[];
  repositories: string[];
  problems: string[];
  warnings: string[];
}

export interface RepositoryHeader {
  name: string;
  stored: boolean;
}

export interface RepositoryView {
  url: string;
  name: string | null;
  id?: string | null;
  builtIn: boolean;
  headers: RepositoryHeader[];
  approved: boolean;
  packageCount: number | null;
  fromCache: boolean;
  // Left out when there is none.
  warning?: string;
}

export interface PackageListing {
  name: string;
  displayName: string;
  description: string | null;
  version: string;
  versions: string[];
  origin: Origin;
  repository: string;
  repositoryName: string | null;
  publisher: string | null;
  unity: string | null;
  isTemplate: boolean;
  kpmType?: string;
  approved?: boolean;
}

export interface BrowseResult {
  packages: PackageListing[];
  repositories: RepositoryView[];
  warnings: string[];
}

export type PublishState = "uploading" | "pending" | "listed" | "quarantined" | "rejected" | "aborted";

export interface PublishResult {
  name: string;
  version: string;
  state: PublishState;
  reasons: string[];
  warnings: string[];
  credential: unknown;
}

export interface KpmProgress {
  name: string;
  done: number;
  total: number | null;
}

export interface EditorInstall {
  version: string;
  path: string;
  modules: string[];
}

export interface UnityInstallsView {
  hub: { installed: boolean; location: string | null; downloadUrl: string };
  editors: EditorInstall[];
}

export type UnityModulesStatus =
  | { status: "done" }
  | { status: "missing"; missing: string[] }
  | { status: "hubOpen" }
  | { status: "busy" }
  | { status: "stuck" }
  | { status: "timedOut" };

// An own template; the editor keeps every key it does not show.
export interface TemplateDefinition {
  id: string;
  displayName?: string | null;
  description?: string | null;
  base?: string | null;
  [key: string]: unknown;
}

export interface TemplateEntry {
  id: string;
  path: string;
  definition: TemplateDefinition | null;
  error: string | null;
}

export interface TemplatesView {
  packages: PackageListing[];
  definitions: TemplateEntry[];
  warnings: string[];
}

export interface MigrationResult {
  moved: string[];
  keptInMpm: string[];
  resolve: ChangeOutcome;
}

export interface DeletePreview {
  path: string;
  name: string;
  bytes: number;
  files: number;
  unreadable: number;
  trash: string;
  trashProblem: string | null;
}

export interface DeleteProjectResult {
  path: string;
  trash: string;
  permanent: boolean;
  needsPermanent: string | null;
  listError: string | null;
}
