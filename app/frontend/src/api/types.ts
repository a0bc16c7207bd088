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
  | { kind: "progress"; downloaded: number; content_length?: number | null }
  | { kind: "finished"; downloaded: number };

// The answers and payloads the page only passes on (or reads a few keys of)
// until the views that use them are built.
export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };
