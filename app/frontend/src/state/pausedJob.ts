// A paused job outlives a reload of the page: its partial files are on disk
// and the job is resumed, not repaired. The page keeps which game it was
// and how far it got for the life of the window, and takes it back at start.
import type { LauncherCore } from "./launcherCore";
import { initialProgress, progressPercent, type UpdateMode } from "./progress";

const key = "orvane.pausedJob";

interface PausedJob {
  gameId: string;
  mode: UpdateMode;
  percent: number;
}

function read(): PausedJob | null {
  try {
    const raw = sessionStorage.getItem(key);
    const job = raw ? (JSON.parse(raw) as Partial<PausedJob>) : null;
    if (!job || typeof job.gameId !== "string" || typeof job.mode !== "string") return null;
    return { gameId: job.gameId, mode: job.mode, percent: typeof job.percent === "number" ? job.percent : 0 };
  } catch {
    return null;
  }
}

function write(job: PausedJob | null): void {
  try {
    if (job) sessionStorage.setItem(key, JSON.stringify(job));
    else sessionStorage.removeItem(key);
  } catch {
    // Without the storage a reload forgets the pause: the game's page offers Repair.
  }
}

// Takes back the job paused before the reload, then follows the pause.
export function keepPausedJob(core: LauncherCore): () => void {
  const kept = read();
  if (kept && !core.get().updateProgress.running)
    core.dispatch(
      { type: "set_update_progress", progress: { ...initialProgress, mode: kept.mode, resumedPercent: kept.percent } },
      { type: "set_update_game", gameId: kept.gameId },
      { type: "set_update_paused", value: true },
    );
  let last = "";
  return core.subscribe(() => {
    const s = core.get();
    const job =
      s.updatePaused && s.updateGameId
        ? { gameId: s.updateGameId, mode: s.updateProgress.mode, percent: progressPercent(s.updateProgress) }
        : null;
    const text = JSON.stringify(job);
    if (text === last) return;
    last = text;
    write(job);
  });
}
