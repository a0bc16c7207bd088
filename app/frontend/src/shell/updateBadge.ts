// What the sidebar says about the game update that runs or is paused.
import type { ProgressSummary } from "../state/progress";
import { isProgressIndeterminate, progressPercent, progressStageLabel } from "../state/progress";

export interface UpdateBadge {
  label: string;
  percent: number;
  indeterminate: boolean;
  // The label or "<percent>%", as the entry ends with.
  short: string;
  // The end of the downloads entry's title: the label, then the percent
  // unless indeterminate or paused.
  titleSuffix: string;
  // The end of a game entry's title: the percent shows while paused too.
  gameTitleSuffix: string;
}

export function updateBadge(progress: ProgressSummary, paused: boolean): UpdateBadge {
  const label = progressStageLabel(progress, paused);
  const indeterminate = !paused && isProgressIndeterminate(progress);
  const percent = progressPercent(progress);
  const plain = indeterminate || paused;
  return {
    label,
    percent,
    indeterminate,
    short: plain ? label : `${percent}%`,
    titleSuffix: plain ? label : `${label} ${percent}%`,
    gameTitleSuffix: indeterminate ? label : `${label} ${percent}%`,
  };
}

// Running or paused: the job that the sidebar shows.
export const updateActive = (progress: ProgressSummary, paused: boolean) => progress.running || paused;

export function downloadsTitle(badge: UpdateBadge | null, updatesAvailable: number): string {
  if (badge) return `Downloads - ${badge.titleSuffix}`;
  if (updatesAvailable > 0) return `Downloads (${updatesAvailable} ${updatesAvailable === 1 ? "update" : "updates"} available)`;
  return "Downloads";
}

export const countBadge = (n: number): string | null => (n <= 0 ? null : n > 99 ? "99+" : String(n));
