// The game page's one main button: the first row of the table that matches.
import type { ButtonVariant } from "../ui/button";
import { isProgressIndeterminate, progressPercent, type ProgressSummary } from "../state/progress";
import { jobVerb, type GameFacts } from "./gameFacts";

export type MainAction = "none" | "repair" | "install" | "launch" | "retry" | "signIn";

export interface MainButtonInput {
  facts: GameFacts;
  progress: ProgressSummary;
  statusKind: string | null;
  running: boolean;
  // A job is paused: `pausedHere` when it is this game's.
  paused: boolean;
  pausedHere: boolean;
  // The running or paused job is another game's, named when it has a name.
  otherJob?: { name: string } | null;
  // This game's last job failed: its files are repaired, whatever the check says now.
  failedHere?: boolean;
  busy: boolean;
  signedIn: boolean;
  name: string;
}

export interface MainButton {
  label: string;
  // The job's percent, shown in monospace after the label.
  percent: number | null;
  action: MainAction;
  enabled: boolean;
  variant: ButtonVariant;
  title?: string;
  playIcon?: boolean;
}

export function mainButton(i: MainButtonInput): MainButton {
  const { facts: f } = i;
  const row = (label: string, action: MainAction, enabled: boolean, extra: Partial<MainButton> = {}): MainButton => ({
    label,
    percent: null,
    action,
    enabled,
    variant: "action",
    ...extra,
  });
  const other = i.otherJob ?? null;
  if (i.progress.running && !other) {
    const percent = progressPercent(i.progress);
    const shown = !isProgressIndeterminate(i.progress) && percent > 0 ? percent : null;
    return row(`${jobVerb(i.progress.mode)}…`, "none", false, { percent: shown });
  }
  // A paused job holds its partial files: it is resumed, never started anew,
  // and no other game starts beside it.
  if (i.pausedHere) return row("Resume", "install", !i.busy);
  if (i.running && (f.installed || f.unfinishedInstall))
    return row("Running", "none", false, { title: `Close ${i.name} to update, repair or launch it again` });
  // One job at a time: another game's job holds back this game's own, not its launch.
  const startable = !i.busy && !i.paused && !other;
  const waiting = other
    ? { title: anotherDownload(other.name) }
    : i.paused
      ? { title: "Wait for the current download to finish, or cancel it" }
      : {};
  if (f.unfinishedInstall || (i.failedHere && !f.upToDate && !f.custom)) return row("Repair", "repair", startable, waiting);
  if (f.notInstalled) return row("Install", "install", startable, waiting);
  if (f.rollBack) return row("Roll back", "install", startable, { variant: "outline-brand", ...waiting });
  if (f.installedWithUpdate) return row("Update", "install", startable, waiting);
  if (f.upToDate || f.custom) return row("Launch", "launch", !i.busy, { playIcon: true });
  if (i.statusKind === "error") return row("Retry", "retry", !i.busy && !other, { variant: "destructive", ...waiting });
  if (i.signedIn) return row("Checking…", "none", false);
  return row("Sign in", "signIn", true);
}

export const anotherDownload = (name: string): string => `Another download is running: ${name}`;
