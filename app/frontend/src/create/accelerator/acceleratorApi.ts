// One wrapper per Accelerator command, the command's promise unchanged.
import { invoke, payloadSubscription } from "../../api/bridge";
import type {
  AcceleratorClearResult,
  AcceleratorInstallResult,
  AcceleratorLinkResult,
  AcceleratorPrefsUpdate,
  AcceleratorStatus,
  ClearScope,
  InstallerDownload,
  InstallRequest,
} from "./acceleratorTypes";

export type AcceleratorPage = "terms" | "teams-terms" | "docs" | "downloads" | "installer" | "dashboard" | "storage" | "install";

export const acceleratorApi = {
  status: (light?: boolean) => invoke<AcceleratorStatus>("accelerator_status", { light: light ?? false }),
  acceptTerms: (accepted: boolean) => invoke<AcceleratorStatus>("accelerator_accept_terms", { accepted }),
  setPrefs: (update: AcceleratorPrefsUpdate) => invoke<AcceleratorStatus>("accelerator_set_prefs", { update }),
  download: () => invoke<InstallerDownload>("accelerator_download"),
  install: (request: InstallRequest) => invoke<AcceleratorInstallResult>("accelerator_install", { request }),
  // Null links every known project.
  link: (path?: string | null) => invoke<AcceleratorLinkResult>("accelerator_link", { path: path ?? null }),
  unlinkProject: (path: string) => invoke<AcceleratorLinkResult>("accelerator_unlink_project", { path }),
  clear: (scope: ClearScope, prefixes?: string[] | null) =>
    invoke<AcceleratorClearResult>("accelerator_clear", { request: { scope, prefixes: prefixes ?? null } }),
  service: (action: "start" | "stop" | "restart") => invoke<AcceleratorStatus>("accelerator_service", { action }),
  adminPassword: () => invoke<string | null>("accelerator_admin_password"),
  open: (what: AcceleratorPage) => invoke<null>("accelerator_open", { what }),
};

export const onAcceleratorProgress = payloadSubscription<{ done: number; total: number | null }>("accelerator-progress");
export const onAcceleratorChanged = payloadSubscription<unknown>("accelerator-changed");
