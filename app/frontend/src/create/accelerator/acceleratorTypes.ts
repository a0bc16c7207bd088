// The Accelerator's views as the back end writes them; the fields the page reads.

export type ServiceState = "running" | "stopped" | "pending" | "unknown";

export interface AcceleratorProject {
  path: string;
  name: string;
  supported: boolean;
  linked: boolean;
  namespacePrefix: string | null;
  openInUnity: boolean;
  error: string | null;
}

export interface CacheDir {
  path: string;
  name: string;
  bytes: number;
  files: number;
}

export interface AcceleratorStorage {
  volume: { mount: string; totalBytes: number; freeBytes: number } | null;
  totalBytes: number;
  cacheBytes: number;
  logBytes: number;
  cacheDirs: CacheDir[];
  unreadable: number;
  evictionFloorBytes: number | null;
  minFreeBytes: number;
  minFreePercent: number;
}

export interface AcceleratorStatus {
  installed: boolean;
  local: boolean;
  endpoint: string | null;
  running: boolean;
  version: string | null;
  service: { state: ServiceState } | null;
  platform: string;
  canInstallHere: boolean;
  installDir: string | null;
  storageDir: string | null;
  adminUsername: string | null;
  adminPasswordStored?: boolean;
  termsAccepted: boolean;
  installerPath: string | null;
  dashboardUrl: string | null;
  linkedCount: number;
  release: { version: string; date: string; url: string; fileName: string };
  prefs: {
    enabled: boolean;
    importResultCaching: boolean;
    perProjectNamespaces: boolean;
    endpoint?: string | null;
    storageDir?: string | null;
    adminUsername?: string | null;
  };
  projects: AcceleratorProject[];
  storage: AcceleratorStorage | null;
  metrics: { hits: number; misses: number; bytesOut: number } | null;
}

export interface InstallerDownload {
  path: string;
  bytes: number;
  signature: { unity: boolean; state: string; signer: string | null; reason: string | null };
}

export type AcceleratorInstallResult =
  | { status: "installed"; view: AcceleratorStatus }
  | { status: "finished"; exitCode: number | null; view: AcceleratorStatus }
  | { status: "cancelled" }
  | { status: "notDownloaded" }
  | { status: "unverified"; reason: string }
  | { status: "unsupported"; command: string };

export interface AcceleratorLinkResult {
  view: AcceleratorStatus;
  linked: string[];
  unlinked: string[];
  skipped: string[];
  errors: [string, string][];
}

export interface AcceleratorClearResult {
  view: AcceleratorStatus;
  namespaces: string[];
  deletedDirs: string[];
  // Empty when the tool printed nothing.
  output: string;
}

export type ClearScope = "shaders" | "artifacts" | "metadata" | "everything";

export interface InstallRequest {
  mode: "unattended" | "interactive";
  storageDir: string | null;
  adminUsername: string;
  adminPassword: string;
  usageStatistics: boolean;
}

export interface AcceleratorPrefsUpdate {
  enabled?: boolean;
  endpoint?: string;
  importResultCaching?: boolean;
  perProjectNamespaces?: boolean;
}
