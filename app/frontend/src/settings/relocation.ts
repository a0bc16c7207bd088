// The state of a move of an installed app, folded from its relocate-progress events.
import type { RelocateProgress } from "../api/generated/contract";
import { formatBytes, type UnitSystem } from "../api/units";

export type RelocationStage = "preparing" | "copying" | "verifying" | "cleaning" | "done" | "error";

export interface RelocationState {
  appId: string;
  stage: RelocationStage;
  message: string;
  bytesDone: number;
  totalBytes: number;
  filesDone: number;
  totalFiles: number;
  error: string | null;
}

// The relocate-progress payload, as the back end writes each stage.
export type RelocateEvent = RelocateProgress;

export const freshRelocation = (appId: string, message = "Preparing…"): RelocationState => ({
  appId,
  stage: "preparing",
  message,
  bytesDone: 0,
  totalBytes: 0,
  filesDone: 0,
  totalFiles: 0,
  error: null,
});

const zeros = { bytesDone: 0, totalBytes: 0, filesDone: 0, totalFiles: 0 };

// An event for another app, or one that comes without a state (the view was
// left and shown again), starts from a fresh state.
export function reduceRelocation(state: RelocationState | null, e: RelocateEvent, system: UnitSystem): RelocationState {
  const base = state && state.appId === e.app_id ? state : freshRelocation(e.app_id);
  const n = (v: number | undefined) => v ?? 0;
  switch (e.stage) {
    case "preparing":
      return {
        ...base,
        ...zeros,
        stage: "preparing",
        message: `Preparing — ${n(e.total_files)} files (${formatBytes(n(e.total_bytes), system)})`,
        totalBytes: n(e.total_bytes),
        totalFiles: n(e.total_files),
        error: null,
      };
    case "copying":
      return {
        ...base,
        stage: "copying",
        message: `Copying ${e.current_file ?? ""}`,
        bytesDone: n(e.bytes_done),
        totalBytes: n(e.total_bytes),
        filesDone: n(e.files_done),
        totalFiles: n(e.total_files),
      };
    case "verifying":
      return {
        ...base,
        stage: "verifying",
        message: e.current_file ? `Verifying ${e.current_file}` : "Verifying complete",
        filesDone: n(e.files_done),
        totalFiles: n(e.total_files),
      };
    case "cleaning":
      return { ...base, stage: "cleaning", message: "Removing files from old location…" };
    case "done":
      return { ...base, ...zeros, stage: "done", message: `Moved to ${e.new_install_dir ?? ""}`, error: null };
    case "error":
      return { ...base, stage: "error", message: "Move failed", error: e.message ?? "" };
    default:
      return base;
  }
}

export const relocationRunning = (s: RelocationState | null) =>
  s !== null && (s.stage === "preparing" || s.stage === "copying" || s.stage === "verifying" || s.stage === "cleaning");

export function relocationPercent(s: RelocationState): number {
  let p: number;
  if (s.totalBytes > 0) p = Math.round((s.bytesDone / s.totalBytes) * 100);
  else if (s.stage === "verifying" && s.totalFiles > 0) p = Math.round((s.filesDone / s.totalFiles) * 100);
  else p = s.stage === "done" ? 100 : 0;
  return Math.min(100, p);
}
