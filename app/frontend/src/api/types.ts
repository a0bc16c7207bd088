// The back end's records as the page reads them (snake-case keys kept).

export interface AppConfig {
  api: { base_url: string; auth_url: string };
  content: { game_id: string; branch: string };
  kpm: { registry_url: string };
  ui: { patch_notes_url: string | null };
  app_version: string;
  git_hash: string;
  git_dirty: boolean;
  build_date: string;
  require_login: boolean;
  default_api_base_url: string;
}

export interface SessionSummary {
  authenticated: boolean;
  user_handle: string | null;
}

export interface LoginStarted {
  state: string;
  url: string;
  opened: boolean;
}

export interface LoginFinished {
  session: SessionSummary;
  error: string | null;
  warning: string | null;
}

export interface SessionChanged {
  session: SessionSummary;
  reason: string | null;
}

export interface SelfUpdateStatus {
  available: boolean;
  current_version?: string;
  latest_version?: string | null;
  notes?: string | null;
  ready: boolean;
  error?: string | null;
}

export type SelfUpdateProgress =
  { kind: "progress"; downloaded: number; content_length?: number | null } | { kind: "finished"; downloaded: number };

// The signed-in user's profile (`fetch_profile`).
export interface Profile {
  id: string;
  name: string | null;
  username: string | null;
  picture: string | null;
  badges?: Json;
  tags?: Json;
  staff?: boolean;
  has_access: boolean;
}

// One game of the library (`get_library`).
export interface LibraryGame {
  id: string;
  display_name?: string | null;
  depots?: Json;
  custom?: boolean;
  installed_only?: boolean;
  installed_version?: string | null;
}

// The answer of `check_for_updates`, tagged by `kind`.
export type UpdateCheck =
  | { kind: "up_to_date"; version: string }
  | {
      kind: "available";
      installed_version: string | null;
      available_version: string;
      install_size_bytes?: number;
      download_size_bytes?: number;
      older?: boolean;
      files_present?: boolean;
    }
  | { kind: "custom" }
  | { kind: "not_signed_in" }
  | { kind: "error"; message: string };

// The answer of `install_updates`.
export interface InstallOutcome {
  version: string;
  branch?: string;
  install_dir?: string;
  up_to_date_before: boolean;
  installed_version_after?: string | null;
  paused: boolean;
  discarded: boolean;
}

// An installed game as `list_apps` and the settings view list it.
export interface InstalledAppView {
  app_id: string;
  display_name: string;
  install_dir: string;
  installed_version: string | null;
  installed_at: string;
  last_updated_at: string;
  exists: boolean;
  size_bytes: number | null;
}

// The settings record every settings command answers; the page reads the
// members it shows.
export interface SettingsView {
  notifications: { update_available: boolean; download_complete: boolean };
  dev_mode: boolean;
  dev_api_base_url: string | null;
  bandwidth_cap_bytes_per_sec: number | null;
  [key: string]: Json;
}

// A local program waiting for the user's answer (`peer-access-request`).
export interface PeerAccessRequest {
  requestId: number;
  [key: string]: Json;
}

// The access overview of `list_peer_access` and `respond_peer_access`.
export interface PeerAccessOverview {
  pending: PeerAccessRequest[];
  [key: string]: Json;
}

// One channel of a game (`list_branches`); the service's word is branch.
export interface ClientBranch {
  branch: string;
  build_version: string;
  description?: string | null;
  access: string;
}

// A launch mode the page may offer (`launch_profiles`).
export interface ProfileChoice {
  id: string;
  name: string;
}

// What a launch started, or would start (`launch_game`, `dry_run_launch`).
// The payload of `game-exited`: a started game's process ended.
export interface GameExited {
  exit_code: number | null;
  crashed: boolean;
}

export interface LaunchOutcome {
  spawned: boolean;
  executable: string | null;
  args: string[];
  env: Record<string, string>;
  working_dir: string | null;
  profile_id: string | null;
  note: string | null;
}

// The `req` of `launch_game` and `dry_run_launch`.
export interface LaunchRequest {
  profile_id: string | null;
  extra_args: string[];
}

// One mode's launch options; a view may leave out `executable` and `working_dir`.
export interface LaunchOptions {
  executable?: string | null;
  args: string[];
  env: Record<string, string>;
  working_dir?: string | null;
}

export interface LaunchOptionsView {
  values: LaunchOptions;
  defaults: LaunchOptions;
  customized: boolean;
}

// A game the user added from a file (`list_custom_games`).
export interface CustomGame {
  id: string;
  name: string;
  executable: string;
  args: string[];
  working_dir: string | null;
  env: Record<string, string>;
}

export type CustomGameInput = Omit<CustomGame, "id">;

// The answer of `redeem_entitlement_code`: a game ("game") or an add-on.
export interface EntitlementRedemption {
  kind: string;
  game_id: string;
  depot_id: string | null;
}

// The answers and payloads the page only passes on (or reads a few keys of)
// until the views that use them are built.
export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };
