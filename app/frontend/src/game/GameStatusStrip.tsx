// The game page's bottom line, drawn from its row.
import { CircleAlert } from "lucide-react";
import { Spinner } from "../ui/spinner";
import { StatusDot } from "../ui/avatar";
import { mergeClasses } from "../ui/mergeClasses";
import type { StatusStrip } from "./statusStrip";

function Bar({ percent, label }: { percent: number | null; label: string }) {
  return (
    <div
      className="relative h-1.5 w-[140px] shrink-0 overflow-hidden rounded-[2px] bg-line-card"
      role="progressbar"
      aria-label={label}
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={percent ?? undefined}
    >
      {percent === null ? (
        <div className="animate-indeterminate absolute inset-y-0 w-1/3 bg-info" />
      ) : (
        <div className="h-full bg-info" style={{ width: `${percent}%` }} />
      )}
    </div>
  );
}

export function GameStatusStrip({ strip }: { strip: StatusStrip }) {
  return (
    <div
      data-testid="status-strip"
      className="flex h-[30px] shrink-0 items-center gap-2 overflow-hidden whitespace-nowrap border-t border-line-card px-page text-[12px] text-text-secondary"
    >
      {strip.kind === "uninstalling" && (
        <>
          <Spinner size={14} />
          <span className="truncate">{strip.text}</span>
          <Bar percent={null} label="Uninstall progress" />
        </>
      )}
      {strip.kind === "download" && (
        <>
          <span className="truncate">{strip.text}</span>
          <Bar percent={strip.percent} label="Download progress" />
          {strip.percent !== null && <span className="font-mono">{strip.percent}%</span>}
        </>
      )}
      {strip.kind === "alert" && (
        <span
          className={mergeClasses("flex min-w-0 items-center gap-1.5", strip.attention && "text-attention-text")}
          data-tooltip={strip.title}
        >
          <CircleAlert className="size-3.5 shrink-0" aria-hidden="true" />
          <span className="truncate">{strip.text}</span>
        </span>
      )}
      {strip.kind === "dot" && (
        <>
          <StatusDot tone={strip.tone} />
          <span className="truncate">{strip.text}</span>
        </>
      )}
    </div>
  );
}
