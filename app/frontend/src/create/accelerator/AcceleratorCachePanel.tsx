import { useState } from "react";
import { formatBytes } from "../../api/units";
import { Button } from "../../ui/button";
import { acceleratorApi } from "./acceleratorApi";
import type { AcceleratorStatus } from "./acceleratorTypes";
import { AcceleratorClearDialog } from "./AcceleratorClearDialog";
import { barPercent, diskFigures, hitRate } from "./cacheFigures";

export interface AcceleratorCachePanelProps {
  view: AcceleratorStatus;
  onChanged: (view: AcceleratorStatus) => void;
  compact?: boolean;
}

const count = (n: number) => n.toLocaleString("en-US");

export function AcceleratorCachePanel({ view, onChanged, compact = false }: AcceleratorCachePanelProps) {
  const [clearing, setClearing] = useState(false);
  const storage = view.storage;
  if (!view.installed || !storage) return null;
  const disk = diskFigures(storage);
  const dirs = storage.cacheDirs.length;
  const rate = hitRate(view.metrics);
  const floor =
    storage.evictionFloorBytes !== null
      ? `The Accelerator drops its oldest items itself once the drive has less than ${formatBytes(storage.evictionFloorBytes)} free (${storage.minFreePercent}% or ${formatBytes(storage.minFreeBytes)}, whichever is more), so it never fills the drive.`
      : "The Accelerator drops its oldest items itself when the drive runs low.";
  return (
    <div className="flex flex-col gap-2 text-[13px]" data-testid="accelerator-cache">
      <div className="flex flex-wrap items-center gap-2">
        <span className="min-w-0 flex-1">
          {formatBytes(storage.cacheBytes)} cached{dirs === 1 ? " in 1 folder" : ` in ${dirs} folders`}
          {storage.logBytes > 0 && `, ${formatBytes(storage.logBytes)} of logs`}
        </span>
        {storage.volume && (
          <span className="text-text-muted">
            {formatBytes(storage.volume.freeBytes)} free on {storage.volume.mount}
          </span>
        )}
      </div>
      {storage.volume && disk.total > 0 && (
        <>
          <div
            role="img"
            aria-label={`${formatBytes(storage.totalBytes)} used by the Accelerator, ${formatBytes(disk.other)} by everything else, ${formatBytes(disk.free)} free`}
            className="flex h-2 w-full overflow-hidden rounded-[2px] bg-line-card"
          >
            <div className="h-full bg-brand" style={{ width: `${barPercent(storage.totalBytes, disk.total)}%` }} />
            <div className="h-full bg-line-strong" style={{ width: `${barPercent(disk.other, disk.total)}%` }} />
          </div>
          <div className="flex flex-wrap gap-4 text-[12px] text-text-muted">
            <span>Accelerator {formatBytes(storage.totalBytes)}</span>
            <span>Other files {formatBytes(disk.other)}</span>
            <span>Free {formatBytes(disk.free)}</span>
          </div>
        </>
      )}
      {!compact && dirs > 1 && (
        <ul className="flex flex-col gap-1">
          {storage.cacheDirs.map((d) => (
            <li key={d.path} className="flex gap-2 text-[12px]">
              <span className="font-mono" data-tooltip={d.path}>
                {d.name}
              </span>
              <span className="text-text-muted">
                {formatBytes(d.bytes)} · {count(d.files)} files
              </span>
            </li>
          ))}
        </ul>
      )}
      <p className="text-[12px] text-text-muted">
        {floor}
        {storage.unreadable > 0 && ` ${storage.unreadable} entries could not be read, so the numbers are a lower bound.`}
      </p>
      {view.metrics && (
        <p className="text-[12px] text-text-secondary">
          Since it started: {count(view.metrics.hits)} served from cache, {count(view.metrics.misses)} missed
          {rate !== null && ` (${rate}% hit rate)`}, {formatBytes(view.metrics.bytesOut)} sent to Unity.
        </p>
      )}
      <div className="flex flex-wrap gap-2">
        <Button variant="danger" size="xs" disabled={storage.totalBytes === 0 && dirs === 0} onClick={() => setClearing(true)}>
          Clear cache…
        </Button>
        <Button variant="ghost" size="xs" onClick={() => void acceleratorApi.open("storage").catch((e) => console.error("open", e))}>
          Open storage folder
        </Button>
      </div>
      {clearing && <AcceleratorClearDialog view={view} onClose={() => setClearing(false)} onCleared={(r) => onChanged(r.view)} />}
    </div>
  );
}
