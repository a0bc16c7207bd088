// The running, paused or finished job: its figures, bar, chunk map, chart,
// speed limit and the pause, resume, stop and cancel buttons.
import { Loader2, Pause, Play, Square } from "lucide-react";
import { useSyncExternalStore, type ReactNode } from "react";
import { formatBytes, useUnitSystem } from "../api/units";
import { ChunkMap } from "./chunkMap/ChunkMap";
import { useLauncher } from "../state/LauncherProvider";
import { isCheckingWhileDownloading, isProgressIndeterminate, isVerifyOnly, progressPercent, progressStageLabel } from "../state/progress";
import { stallText, useJobStall, type JobStall } from "../state/jobStall";
import type { UpdateMode } from "../state/progress";
import { Button } from "../ui/button";
import { mergeClasses } from "../ui/mergeClasses";
import { Progress } from "../ui/progress";
import { BandwidthCapInput } from "./BandwidthCapInput";
import { SpeedChart } from "./SpeedChart";
import { useSpeedLimit } from "./useSpeedLimit";

export const panelBox = "rounded-[6px] border border-line-control bg-panel/95 px-4 py-3 shadow-[0_-10px_40px_rgb(0_0_0/0.5)] backdrop-blur";

function Panel({ children, className }: { children: ReactNode; className?: string }) {
  return (
    <section aria-label="Download" className={mergeClasses(panelBox, "w-full", className)}>
      {children}
    </section>
  );
}

export function UpdateProgressPanel() {
  const l = useLauncher((s) => ({
    cancelAndDelete: s.cancelAndDelete,
    cancelUpdate: s.cancelUpdate,
    chunkMap: s.chunkMap,
    installUpdates: s.installUpdates,
    updatePaused: s.updatePaused,
    updatePausing: s.updatePausing,
    updateProgress: s.updateProgress,
  }));
  const [system] = useUnitSystem();
  const speed = useSpeedLimit();
  const p = l.updateProgress;
  const chunkFinished = useSyncExternalStore(
    (fn) => l.chunkMap.subscribe(fn),
    () => l.chunkMap.finished,
  );
  const finished = !p.running && !l.updatePaused && chunkFinished;
  const percent = finished ? 100 : progressPercent(p);
  const label = finished ? "Ready" : l.updatePausing ? "Pausing" : progressStageLabel(p, l.updatePaused);
  // A percent only beside a stage that has one: "Finishing" shows none, so
  // it never reads against the last percent of the patching before it.
  const showPercent = finished || l.updatePaused || !isProgressIndeterminate(p);
  const checking = isCheckingWhileDownloading(p);
  const bytes = (n: number) => formatBytes(n, system);
  const stall = useJobStall(p);

  if (isVerifyOnly(p) && !finished) {
    return (
      <Panel className="flex flex-col gap-2.5">
        <div className="flex items-baseline justify-between gap-3">
          <h3 className="text-[17px] font-extrabold uppercase">{l.updatePausing ? "Stopping" : label}</h3>
          {showPercent && <span className="font-mono text-[22px] font-bold text-white">{percent}%</span>}
        </div>
        <StallLine stall={stall} mode={p.mode} />
        <Progress tone="action" value={percent} aria-label="Verify progress" />
        <ChunkMap model={l.chunkMap} />
        <div className="flex items-center gap-3">
          <p className="flex-1 font-mono text-[12px] text-text-muted">
            {checking
              ? `Checked ${p.filesVerified} / ${p.totalFiles} files`
              : `${bytes(p.bytesDone)} / ${bytes(p.totalBytes)} checked · ${p.filesCompleted} / ${p.totalFiles} files`}
          </p>
          {p.running && (
            <Button size="sm" variant="secondary" disabled={l.updatePausing} onClick={() => void l.cancelUpdate()}>
              {l.updatePausing ? <Loader2 className="animate-spin" aria-hidden="true" /> : <Square aria-hidden="true" />}
              {l.updatePausing ? "Stopping…" : "Stop"}
            </Button>
          )}
        </div>
      </Panel>
    );
  }

  const canCancel = (p.running || l.updatePaused) && p.mode !== "verify";
  return (
    <Panel className="flex flex-wrap gap-5">
      <div className="flex min-w-[320px] flex-[1_1_400px] flex-col gap-2.5">
        <div className="flex items-start gap-3">
          <div className="flex flex-1 items-baseline gap-3">
            <h3 className="text-[17px] font-extrabold uppercase" data-testid="progress-label">
              {label}
            </h3>
            {showPercent && (
              <span className="font-mono text-[22px] font-bold text-white" data-testid="progress-percent">
                {percent}%
              </span>
            )}
          </div>
          <div className="flex flex-col items-end font-mono text-[12px] text-text-muted" data-testid="progress-figures">
            <span>{bytes(p.bytesDownloaded)} downloaded</span>
            <span>
              <span className="text-white">{bytes(p.bytesDone)}</span> / {bytes(p.totalBytes)} ready
            </span>
            <span>
              {p.filesCompleted} / {p.totalFiles} files
            </span>
            {checking && (
              <span>
                Checked {p.filesVerified} / {p.totalFiles}
              </span>
            )}
            {p.quarantined.length > 0 && <span className="text-attention-text">{p.quarantined.length} quarantined</span>}
          </div>
        </div>
        <StallLine stall={stall} mode={p.mode} />
        <Progress tone="action" value={percent} aria-label="Update progress" />
        <ChunkMap model={l.chunkMap} />
        <div className="flex items-center gap-2">
          {p.running && (
            <Button size="sm" variant="secondary" disabled={l.updatePausing} onClick={() => void l.cancelUpdate()}>
              {l.updatePausing ? <Loader2 className="animate-spin" aria-hidden="true" /> : <Pause aria-hidden="true" />}
              {l.updatePausing ? "Pausing…" : "Pause"}
            </Button>
          )}
          {!p.running && l.updatePaused && (
            <Button size="sm" onClick={() => void l.installUpdates()}>
              <Play aria-hidden="true" />
              Resume
            </Button>
          )}
          {canCancel && (
            <Button
              size="sm"
              variant="danger"
              data-tooltip="Stop and delete the files downloaded so far"
              disabled={l.updatePausing}
              onClick={() => void l.cancelAndDelete()}
            >
              Cancel
            </Button>
          )}
        </div>
      </div>
      <div className="flex w-[360px] max-w-full flex-col gap-2">
        <figure className="h-[150px]">
          <SpeedChart active={p.running && p.stage === "Downloading"} />
        </figure>
        <div className="flex justify-end">
          <BandwidthCapInput compact value={speed.limit} disabled={!speed.loaded} onChange={speed.change} />
        </div>
      </div>
    </Panel>
  );
}

// What the job is waiting for when nothing has come for a while; the region
// is always there, so a screen reader hears the sentence when it appears.
function StallLine({ stall, mode }: { stall: JobStall | null; mode: UpdateMode }) {
  return (
    <p role="status" data-testid="progress-stall" className={stall ? "text-[12px] text-attention-text" : "sr-only"}>
      {stall ? stallText(stall, mode) : ""}
    </p>
  );
}
