// The Accelerator's views as the back end writes them, under the names the
// page uses: the command contract's types.
import type * as contract from "../../api/generated/contract";

export type ServiceState = contract.ServiceState;
export type AcceleratorProject = contract.AcceleratorProject;
export type CacheDir = contract.CacheDirUsage;
export type AcceleratorStorage = contract.AcceleratorStorage;
export type AcceleratorStatus = contract.AcceleratorStatus;
export type InstallerDownload = contract.InstallerDownload;
export type AcceleratorInstallResult = contract.AcceleratorInstallResult;
export type AcceleratorLinkResult = contract.AcceleratorLinkResult;
export type AcceleratorClearResult = contract.AcceleratorClearResult;
export type ClearScope = contract.ClearScope;
// What the setup's form holds and sends: every key the back end reads but
// the install folder, and the mode one of the two the page offers (the back
// end reads any text and refuses others).
export type InstallRequest = Required<Omit<contract.InstallRequest, "mode" | "installDir">> &
  Pick<contract.InstallRequest, "installDir"> & { mode: "unattended" | "interactive" };
export type AcceleratorPrefsUpdate = contract.AcceleratorPrefsUpdate;
