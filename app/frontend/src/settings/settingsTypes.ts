// The records the settings view reads, as the back end writes them.
import type { InstalledAppView } from "../api/types";

export interface SettingsRecord {
  default_install_dir: string;
  installed_apps: InstalledAppView[];
  log_dir: string;
  log_level?: string;
  ugc_cache_dir: string;
  ugc_cache_size_bytes: number | null;
  bandwidth_cap_bytes_per_sec: number | null;
  pause_during_gameplay: boolean;
  steamvr_library: boolean;
  desktop_shortcuts: boolean;
  start_menu_shortcuts: boolean;
  notifications: { update_available: boolean; download_complete: boolean };
  dev_mode: boolean;
  dev_api_base_url: string | null;
}

export interface SessionChannelStatus {
  enabled: boolean;
  address?: string | null;
  error?: string | null;
}

export type SignatureState = { state: "verified"; signer: string } | { state: "unsigned" | "unchecked"; reason: string };

export interface PeerIdentity {
  pid: number;
  startedAt: string;
  imagePath?: string | null;
  imageName?: string | null;
  signature: SignatureState;
}

export interface AccessGrant {
  identity: PeerIdentity;
  grantedAt: number;
  purpose?: string | null;
  clientName?: string | null;
  projectPath?: string | null;
  projectPathVerified: boolean;
  standing: boolean;
  expiresAt?: number | null;
  connected: boolean;
}

export interface AllowedProject {
  projectPath: string;
  projectName?: string;
  signer: string;
  imageName?: string;
  addedAt: number;
  expiresAt?: number;
  lastUsedAt?: number;
}

export interface PeerAccessView {
  channel: SessionChannelStatus;
  pending: unknown[];
  granted: AccessGrant[];
  allowedProjects: AllowedProject[];
}
