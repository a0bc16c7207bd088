// One wrapper per Accelerator command, the command's promise unchanged.
import { invokeCommand, payloadSubscription } from "../../api/bridge";
import type { AcceleratorPrefsUpdate, ClearScope, InstallRequest } from "./acceleratorTypes";

export type AcceleratorPage = "terms" | "teams-terms" | "docs" | "downloads" | "installer" | "dashboard" | "storage" | "install";

export const acceleratorApi = {
  status: (light?: boolean) => invokeCommand("accelerator_status", { light: light ?? false }),
  acceptTerms: (accepted: boolean) => invokeCommand("accelerator_accept_terms", { accepted }),
  setPrefs: (update: AcceleratorPrefsUpdate) => invokeCommand("accelerator_set_prefs", { update }),
  download: () => invokeCommand("accelerator_download"),
  install: (request: InstallRequest) => invokeCommand("accelerator_install", { request }),
  // Null links every known project.
  link: (path?: string | null) => invokeCommand("accelerator_link", { path: path ?? null }),
  unlinkProject: (path: string) => invokeCommand("accelerator_unlink_project", { path }),
  clear: (scope: ClearScope, prefixes?: string[] | null) =>
    invokeCommand("accelerator_clear", { request: { scope, prefixes: prefixes ?? null } }),
  service: (action: "start" | "stop" | "restart") => invokeCommand("accelerator_service", { action }),
  adminPassword: () => invokeCommand("accelerator_admin_password"),
  open: (what: AcceleratorPage) => invokeCommand("accelerator_open", { what }),
};

export const onAcceleratorProgress = payloadSubscription("accelerator-progress");
export const onAcceleratorChanged = payloadSubscription("accelerator-changed");
