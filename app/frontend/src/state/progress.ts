// The progress summary of an install, update, roll-back or verification:
// folded event by event from `update-progress`, and the helpers that read it.
import type { UpdateProgress } from "./updateProgress";

export type UpdateMode = "install" | "update" | "rollback" | "verify";

export interface ProgressSummary {
  mode: UpdateMode;
  stage: string; // "idle", "Starting", then the back end's stage names
  totalFiles: number;
  totalBytes: number;
  totalChunks: number;
  bytesDone: number;
  bytesDownloaded: number;
  bytesWritten: number;
  filesVerified: number;
  filesCompleted: number;
  currentFile: string | null;
  quarantined: { path: string; error: string }[];
  patching: string[];
  filesUnchanged: number;
  filesMoved: number;
  filesPatched: number;
  filesDownloaded: number;
  startedAt: number;
  running: boolean;
  // From the latest network sample: how long nothing has arrived from the
  // CDN, the requests under way and those waiting to try again.
  networkIdleMs: number;
  networkRequests: number;
  networkRetrying: number;
  // A resumed job starts again from its checks; until it passes this, the
  // percent the paused job had reached stands.
  resumedPercent: number;
}

export const initialProgress: ProgressSummary = Object.freeze({
  mode: "update",
  stage: "idle",
  totalFiles: 0,
  totalBytes: 0,
  totalChunks: 0,
  bytesDone: 0,
  bytesDownloaded: 0,
  bytesWritten: 0,
  filesVerified: 0,
  filesCompleted: 0,
  currentFile: null,
  quarantined: [],
  patching: [],
  filesUnchanged: 0,
  filesMoved: 0,
  filesPatched: 0,
  filesDownloaded: 0,
  startedAt: 0,
  running: false,
  networkIdleMs: 0,
  networkRequests: 0,
  networkRetrying: 0,
  resumedPercent: 0,
}) as ProgressSummary;

const without = (list: string[], path: string) => (list.includes(path) ? list.filter((p) => p !== path) : list);
const emptied = (list: string[]) => (list.length === 0 ? list : []);

// A new summary with the event folded in; the old one is left as it was.
// Only the top level and the list that changes are copied.
export function reduceUpdateProgress(s: ProgressSummary, e: UpdateProgress): ProgressSummary {
  switch (e.kind) {
    case "stage": {
      if (e.stage === "Finalizing") return { ...s, stage: e.stage, patching: emptied(s.patching) };
      const next: ProgressSummary = {
        ...s,
        stage: e.stage,
        totalFiles: e.total_files,
        totalBytes: e.total_bytes,
        totalChunks: e.total_chunks,
        patching: emptied(s.patching),
      };
      if (e.stage === "Verifying" || e.stage === "Downloading") next.filesVerified = 0;
      if (e.stage === "Downloading") {
        next.filesCompleted = 0;
        next.bytesDone = 0;
        next.bytesWritten = 0;
      }
      return next;
    }
    case "file_verified":
      return { ...s, filesVerified: s.filesVerified + 1, currentFile: e.path };
    case "file_started":
      return { ...s, currentFile: e.path };
    case "patch_started":
      return { ...s, currentFile: e.path, patching: [...s.patching, e.path] };
    case "chunk":
      return {
        ...s,
        bytesDone: Math.max(s.bytesDone, e.bytes_done),
        currentFile: e.path,
        bytesWritten: e.source === "cached" ? s.bytesWritten : s.bytesWritten + e.bytes,
        patching: without(s.patching, e.path),
        filesPatched: e.source === "patched" ? s.filesPatched + 1 : s.filesPatched,
      };
    case "network":
      return {
        ...s,
        bytesDownloaded: e.bytes_received,
        networkIdleMs: e.idle_ms,
        networkRequests: e.requests,
        networkRetrying: e.retrying,
      };
    case "file_completed":
      return {
        ...s,
        filesCompleted: s.filesCompleted + 1,
        filesDownloaded: s.filesDownloaded + 1,
        patching: without(s.patching, e.path),
      };
    case "file_skipped": {
      const moved = e.reason === "moved";
      return {
        ...s,
        bytesDone: Math.max(s.bytesDone, e.bytes_done),
        filesCompleted: s.filesCompleted + 1,
        filesUnchanged: moved ? s.filesUnchanged : s.filesUnchanged + 1,
        filesMoved: moved ? s.filesMoved + 1 : s.filesMoved,
      };
    }
    case "file_quarantined":
      return {
        ...s,
        quarantined: [...s.quarantined, { path: e.path, error: e.error }],
        patching: without(s.patching, e.path),
      };
    default:
      // plan, file_cleaned and patch_progress feed only the chunk map.
      return s;
  }
}

const ratio = (done: number, total: number) => Math.min(100, Math.floor((done / total) * 100));

function stagePercent(s: ProgressSummary): number {
  if (s.stage === "Downloading" && s.totalBytes > 0) return ratio(s.bytesDone, s.totalBytes);
  if (s.stage === "Verifying" && s.totalFiles > 0) return ratio(s.filesVerified, s.totalFiles);
  return 0;
}

export function progressPercent(s: ProgressSummary): number {
  return Math.max(s.resumedPercent ?? 0, stagePercent(s));
}

export const hasTransferred = (s: ProgressSummary) => s.bytesDownloaded > 0 || s.bytesWritten > 0;

export const isCheckingWhileDownloading = (s: ProgressSummary) =>
  s.stage === "Downloading" && s.totalFiles > 0 && s.filesVerified < s.totalFiles;

export const isVerifyOnly = (s: ProgressSummary) => s.mode === "verify" && !hasTransferred(s);

export function isProgressIndeterminate(s: ProgressSummary): boolean {
  if (s.stage === "Finalizing") return true;
  if ((s.resumedPercent ?? 0) > 0) return false;
  switch (s.stage) {
    case "idle":
    case "Starting":
    case "Cleaning":
    case "Finalizing":
      return true;
    case "Downloading":
      return s.totalBytes === 0;
    case "Verifying":
      return s.totalFiles === 0;
    default:
      return false;
  }
}

export function progressStageLabel(s: ProgressSummary, paused: boolean): string {
  if (paused) return "Paused";
  switch (s.stage) {
    case "idle":
    case "Starting":
      return "Starting";
    case "Cleaning":
      return s.mode === "verify" ? "Verifying files" : "Preparing";
    case "Finalizing":
      return "Finishing";
    case "Downloading": {
      if (s.patching.length > 0) return "Patching";
      const checking = isCheckingWhileDownloading(s);
      if (s.mode === "verify") {
        if (!hasTransferred(s)) return "Verifying files";
        return checking ? "Verifying & repairing" : "Repairing";
      }
      if (!hasTransferred(s)) return "Checking files";
      return checking ? "Checking & downloading" : "Downloading";
    }
    default:
      return s.stage;
  }
}

export interface UpdateResult {
  mode: UpdateMode;
  gameId: string;
  version: string;
  files: number;
  bytesChecked: number;
  unchanged: number;
  moved: number;
  patched: number;
  downloaded: number;
  quarantined: number;
  bytesDownloaded: number;
  seconds: number;
}

// The record of a finished job, from its summary.
export function buildUpdateResult(s: ProgressSummary, gameId: string, version: string, now = Date.now()): UpdateResult {
  return {
    mode: s.mode,
    gameId,
    version,
    files: s.totalFiles,
    bytesChecked: s.totalBytes,
    unchanged: s.filesUnchanged,
    moved: s.filesMoved,
    patched: s.filesPatched,
    downloaded: Math.max(0, s.filesDownloaded - s.filesPatched),
    quarantined: s.quarantined.length,
    bytesDownloaded: s.bytesDownloaded,
    seconds: s.startedAt === 0 ? 0 : Math.max(0, (now - s.startedAt) / 1000),
  };
}
