// The line at the bottom of the game page: the first row that matches.
import { updateCheckFailure } from "../api/serviceError";
import type { GameExited, LaunchOutcome, UpdateCheck } from "../api/types";
import { jobFailedText, stallShort, type JobStall } from "../state/jobStall";
import { isProgressIndeterminate, progressPercent, type ProgressSummary, type UpdateMode } from "../state/progress";
import { jobVerb, type GameFacts } from "./gameFacts";

export type StatusStrip =
  | { kind: "uninstalling"; text: string }
  | { kind: "download"; text: string; percent: number | null }
  | { kind: "alert"; text: string; attention: boolean; title?: string }
  | { kind: "dot"; tone: "info" | "attention"; text: string }
  | { kind: "none" };

export interface StatusStripInput {
  facts: GameFacts;
  status: UpdateCheck | null;
  installedOnly: boolean;
  // The entry comes from this computer alone: the service's library is not read.
  local?: boolean;
  progress: ProgressSummary;
  paused: boolean;
  uninstalling: boolean;
  lastLaunch: LaunchOutcome | null;
  // The last run of this game ended in a crash.
  crash?: GameExited | null;
  // Why this game's last job failed, until the next one starts, and what
  // that job was.
  failure?: string | null;
  failureMode?: UpdateMode;
  // What the running job has been waiting for, when it has for a while.
  stall?: JobStall | null;
  name: string;
  // The display name of the game whose job runs, when it has one.
  downloadName: string | null;
  // The job is another game's.
  otherJob?: boolean;
  formatBytes: (n: number) => string;
}

export function statusStrip(i: StatusStripInput): StatusStrip {
  const { facts: f, status: s } = i;
  if (i.uninstalling) return { kind: "uninstalling", text: `Uninstalling ${i.name}…` };
  if (i.progress.running || i.paused) {
    const verb = i.paused ? "Paused" : jobVerb(i.progress.mode);
    const determinate = i.paused || !isProgressIndeterminate(i.progress);
    const waiting = !i.paused && i.stall ? ` · ${stallShort(i.stall)}` : "";
    const another = i.otherJob ? "Another download is running: " : "";
    return {
      kind: "download",
      text: `${another}${verb} ${i.downloadName || i.name}${waiting}`,
      percent: determinate ? progressPercent(i.progress) : null,
    };
  }
  if (i.crash)
    return {
      kind: "dot",
      tone: "attention",
      text:
        i.crash.exit_code === null ? `${i.name} closed unexpectedly.` : `${i.name} closed unexpectedly (exit code ${i.crash.exit_code}).`,
    };
  if (i.installedOnly && i.local)
    return { kind: "alert", attention: false, text: "Installed on this computer. You can launch, manage or uninstall it." };
  if (i.installedOnly)
    return {
      kind: "alert",
      attention: false,
      text: "Installed, but not in your library on this server. You can still launch or uninstall it.",
    };
  if (i.failure) return { kind: "alert", attention: true, text: jobFailedText(i.failureMode, i.failure), title: i.failure };
  if (s?.kind === "error")
    return { kind: "alert", attention: true, text: `Update check failed: ${updateCheckFailure(s.message).text}`, title: s.message };
  if (f.unfinishedInstall)
    return { kind: "dot", tone: "attention", text: "The last install or update didn't finish - choose Repair to complete it." };
  if (s?.kind === "available" && s.installed_version === null)
    return {
      kind: "dot",
      tone: "info",
      text: `Not installed: ${s.available_version} available (${i.formatBytes(s.download_size_bytes ?? 0)} download)`,
    };
  if (s?.kind === "available") {
    const what = s.older ? "Older version on this channel" : "Update available";
    const size = i.formatBytes(s.download_size_bytes ?? 0);
    return {
      kind: "dot",
      tone: "info",
      text: `${what}: ${s.installed_version} → ${s.available_version} (${size} download)`,
    };
  }
  if (i.lastLaunch && !i.lastLaunch.spawned) return { kind: "dot", tone: "attention", text: i.lastLaunch.note || "Game not installed." };
  if (f.upToDate) return { kind: "dot", tone: "info", text: "Up to date" };
  return { kind: "none" };
}
