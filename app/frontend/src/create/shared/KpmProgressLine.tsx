import { useEffect, useState } from "react";
import { subscribeWhileMounted } from "../../api/bridge";
import { Spinner } from "../../ui/spinner";
import { formatBytes } from "../../api/units";
import { Progress } from "../../ui/progress";
import { onKpmProgress } from "../kpmApi";
import type { KpmProgress } from "../kpmTypes";

export const progressPercent = (p: KpmProgress): number | null =>
  p.total && p.total > 0 ? Math.min(100, Math.round((p.done / p.total) * 100)) : null;

// The package manager's download progress while an action runs.
export function KpmProgressLine({ label, active }: { label: string; active: boolean }) {
  const [latest, setLatest] = useState<KpmProgress | null>(null);
  useEffect(() => {
    if (!active) return;
    const stop = subscribeWhileMounted(() => onKpmProgress(setLatest));
    return () => {
      stop();
      setLatest(null);
    };
  }, [active]);
  if (!active) return null;
  const percent = latest ? progressPercent(latest) : null;
  let text = label;
  if (latest) {
    text = `Downloading ${latest.name} ${formatBytes(latest.done)}`;
    if (latest.total && latest.total > 0) text += ` of ${formatBytes(latest.total)}`;
  }
  return (
    <div className="flex flex-col gap-1.5 text-[13px] text-text-secondary" role="status">
      <div className="flex items-center gap-2">
        <Spinner size={16} />
        <span className="min-w-0 flex-1 truncate">{text}</span>
        {percent !== null && <span className="font-mono">{percent}%</span>}
      </div>
      {percent !== null && <Progress value={percent} tone="action" />}
    </div>
  );
}
