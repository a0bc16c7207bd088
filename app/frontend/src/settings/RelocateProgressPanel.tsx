import { CircleCheck, TriangleAlert } from "lucide-react";
import { Spinner } from "../ui/spinner";
import { formatBytes, useUnitSystem } from "../api/units";
import { Button } from "../ui/button";
import { Progress } from "../ui/progress";
import { relocationPercent, relocationRunning, type RelocationState } from "./relocation";

export interface RelocateProgressPanelProps {
  state: RelocationState;
  appName: string;
  onDismiss: () => void;
}

// The card of a move at the bottom of the settings view.
export function RelocateProgressPanel({ state, appName, onDismiss }: RelocateProgressPanelProps) {
  const [system] = useUnitSystem();
  const running = relocationRunning(state);
  const finished = state.stage === "done" || state.stage === "error";
  const title = state.stage === "done" ? `${appName} moved` : state.stage === "error" ? `${appName} — move failed` : `Moving ${appName}`;
  const percent = relocationPercent(state);
  return (
    <div className="pointer-events-none fixed inset-x-0 bottom-6 z-40 flex justify-center px-6">
      <div
        role="region"
        aria-label="Move progress"
        className="pointer-events-auto flex w-full max-w-[576px] flex-col gap-2 rounded-lg border border-line-control bg-raised p-4 shadow-toast"
      >
        <div className="flex items-center gap-3">
          {state.stage === "done" ? (
            <CircleCheck aria-hidden="true" className="size-5 text-info" />
          ) : state.stage === "error" ? (
            <TriangleAlert aria-hidden="true" className="size-5 text-attention-text" />
          ) : (
            <Spinner size={20} />
          )}
          <div className="min-w-0 flex-1">
            <div className="font-extrabold">{title}</div>
            {state.error ? (
              <div className="text-[13px] text-attention-text">{state.error}</div>
            ) : (
              <div className="truncate text-[13px] text-text-muted" data-tooltip={state.message}>
                {state.message}
              </div>
            )}
          </div>
          {finished && (
            <Button variant="ghost" size="xs" onClick={onDismiss}>
              Dismiss
            </Button>
          )}
        </div>
        {running && (
          <>
            <Progress tone="action" value={percent} />
            <div className="flex justify-between font-mono text-[12px] text-text-muted">
              <span>
                {state.stage === "verifying"
                  ? `${state.filesDone}/${state.totalFiles} files verified`
                  : `${formatBytes(state.bytesDone, system)} of ${formatBytes(state.totalBytes, system)}`}
              </span>
              <span data-testid="relocate-percent">{percent}%</span>
            </div>
          </>
        )}
      </div>
    </div>
  );
}
