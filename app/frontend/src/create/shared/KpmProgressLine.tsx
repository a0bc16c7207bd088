import { useEffect, useState } from "react";
import { subscribeWhileMounted } from "../../api/bridge";
import { Spinner } from "../../ui/spinner";
import { formatBytes } from "../../api/units";
import { Button } from "../../ui/button";
import { Progress } from "../../ui/progress";
import { useClock } from "../../state/clock";
import { useQuery } from "../../api/query";
import { kpmApi, onKpmProgress } from "../kpmApi";
import { kpmQueries } from "../kpmQueries";
import type { KpmProgress } from "../kpmTypes";
import { isQuiet, jobWait, nextWait, quietAfterMs, waitText, type JobWait } from "./kpmJobText";

export const progressPercent = (p: KpmProgress): number | null =>
  p.total && p.total > 0 ? Math.min(100, Math.round((p.done / p.total) * 100)) : null;

const lowerFirst = (text: string) => text.charAt(0).toLowerCase() + text.slice(1);

// What the line knows of the running job: its last download report, and the
// wait it is in since the last byte arrived (or since it started).
interface Seen {
  download: KpmProgress | null;
  wait: JobWait | null;
  since: number;
}

// The package manager's download progress while an action runs, its waits in
// words with their time, and Cancel.
export function KpmProgressLine({ label, active }: { label: string; active: boolean }) {
  const clock = useClock();
  // The repositories already read name a silent listing; the line asks for none itself.
  const repositories = useQuery(kpmQueries.repositories, { enabled: false });
  const [seen, setSeen] = useState<Seen | null>(null);
  const [now, setNow] = useState(() => clock.now());
  const [cancelling, setCancelling] = useState(false);
  useEffect(() => {
    if (!active) return;
    setSeen({ download: null, wait: null, since: clock.now() });
    const stop = subscribeWhileMounted(() =>
      onKpmProgress((p) => {
        const report = jobWait(p);
        setSeen((s) => {
          if (!report) return { download: p, wait: null, since: clock.now() };
          const wait = nextWait(s?.wait ?? null, report);
          // A wait goes on counting; a new one counts from its request's
          // last answer, which a "no answer yet" dates; an answer ends it.
          let since = clock.now();
          if (wait && s?.wait) since = s.since;
          else if (wait && isQuiet(wait)) since = Math.max(s?.since ?? 0, clock.now() - quietAfterMs);
          return { download: s?.download ?? null, wait, since };
        });
      }),
    );
    return () => {
      stop();
      setSeen(null);
      setCancelling(false);
    };
  }, [active, clock]);
  const waiting = seen?.wait != null;
  // The wait's time counts on while it lasts.
  useEffect(() => {
    if (!waiting) return;
    setNow(clock.now());
    return clock.every(1000, () => setNow(clock.now()));
  }, [waiting, clock]);
  if (!active) return null;
  const latest = seen?.download ?? null;
  const percent = latest ? progressPercent(latest) : null;
  let text = label;
  if (latest) {
    text = `Downloading ${latest.name} ${formatBytes(latest.done)}`;
    if (latest.total && latest.total > 0) text += ` of ${formatBytes(latest.total)}`;
  }
  const cancel = () => {
    setCancelling(true);
    kpmApi.cancel().catch(() => setCancelling(false));
  };
  return (
    <div className="flex flex-col gap-1.5 text-[13px] text-text-secondary" role="status">
      <div className="flex items-center gap-2">
        <Spinner size={16} />
        <span className="min-w-0 flex-1 truncate">{cancelling ? `${label}: cancelling…` : text}</span>
        {percent !== null && <span className="font-mono">{percent}%</span>}
        <Button variant="secondary" size="xs" aria-label={`Cancel ${lowerFirst(label)}`} disabled={cancelling} onClick={cancel}>
          Cancel
        </Button>
      </div>
      {percent !== null && <Progress value={percent} tone="action" />}
      {seen?.wait && (
        <span className="text-attention-text [overflow-wrap:anywhere]">
          {waitText(seen.wait, Math.max(0, Math.round((Math.max(now, clock.now()) - seen.since) / 1000)), repositories.data ?? [])}
        </span>
      )}
    </div>
  );
}
