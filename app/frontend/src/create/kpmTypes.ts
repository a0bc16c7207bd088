// The package manager's records as the back end writes them (keys as
// written), under the names the page uses: the command contract's types.
import type * as contract from "../api/generated/contract";

export type Origin = contract.Origin;
export type PendingApproval = contract.PendingApproval;
// [name, version]
export type NameVersion = contract.NameVersion;
export type ChangeOutcome = contract.ChangeOutcome;
export type AppliedOutcome = Extract<ChangeOutcome, { status: "applied" }>;
export type NeedsApprovalOutcome = Extract<ChangeOutcome, { status: "needsApproval" }>;
export type ChooseRepositoryOutcome = Extract<ChangeOutcome, { status: "chooseRepository" }>;
export type RequiredEditor = contract.RequiredEditor;
export type CreateProjectResult = contract.CreateProjectResult;
export type CreatedProject = Extract<CreateProjectResult, { status: "created" }>;
export type CreateRequest = contract.CreateRequest;
export type ChangeOp = contract.ChangeOp;
export type KpmPrefsView = contract.KpmPrefsView;
// Absent and null leave a value as it is.
export type KpmPrefsUpdate = contract.KpmPrefsUpdate;
export type ProjectSummary = contract.ProjectSummary;
export type ProjectsView = contract.ProjectsView;
export type ProjectPackage = contract.ProjectPackage;
export type LocalPackage = contract.LocalPackage;
export type PackageUpdate = contract.PackageUpdate;
export type ProjectDetail = contract.ProjectDetail;
export type RepositoryHeader = contract.RepositoryHeader;
export type RepositoryView = contract.RepositoryView;
export type PackageListing = contract.PackageListing;
export type BrowseResult = contract.BrowseResult;
// The states the page names; the back end passes the registry's word on as
// text (PublishResult.state), so this stays the page's own.
export type PublishState = "uploading" | "pending" | "listed" | "quarantined" | "rejected" | "aborted";
export type PublishResult = contract.PublishResult;
export type KpmProgress = contract.ProgressPayload;
export type EditorInstall = contract.EditorInstall;
export type UnityInstallsView = contract.UnityInstallsView;
export type UnityModulesStatus = contract.UnityModulesStatus;
// An own template; the editor keeps every key it does not show.
export type TemplateDefinition = contract.TemplateDefinition;
export type TemplateEntry = contract.TemplateEntry;
export type TemplatesView = contract.TemplatesView;
export type MigrationResult = contract.MigrationResult;
export type DeletePreview = contract.DeletePreview;
export type DeleteProjectResult = contract.DeleteProjectResult;
