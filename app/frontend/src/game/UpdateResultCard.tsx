import { CircleCheck, X } from "lucide-react";
import { formatBytes, useUnitSystem } from "../api/units";
import type { UpdateResult } from "../state/progress";
import { mergeClasses } from "../ui/mergeClasses";
import { panelBox } from "./UpdateProgressPanel";

const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

export function resultTitle(r: UpdateResult): string {
  if (r.mode === "verify") {
    const n = r.patched + r.downloaded;
    return n === 0 ? "All files verified" : `Repaired ${plural(n, "file", "files")}`;
  }
  if (r.mode === "install") return `Installed ${r.version}`;
  if (r.mode === "rollback") return `Rolled back to ${r.version}`;
  return `Updated to ${r.version}`;
}

export function resultDetails(r: UpdateResult): string {
  const parts: string[] = [];
  if (r.mode !== "install") parts.push(`${r.unchanged} of ${r.files} files already correct`);
  if (r.patched > 0) parts.push(`${r.patched} patched`);
  // Said of files, so that the count never reads as chunks or bytes.
  if (r.downloaded > 0)
    parts.push(`${r.downloaded} ${r.downloaded === 1 ? "file" : "files"} ${r.mode === "verify" ? "repaired" : "downloaded"}`);
  if (r.moved > 0) parts.push(`${r.moved} moved`);
  return parts.join(", ");
}

export interface UpdateResultCardProps {
  result: UpdateResult;
  onClose: () => void;
  className?: string;
}

export function UpdateResultCard({ result, onClose, className }: UpdateResultCardProps) {
  const [system] = useUnitSystem();
  const details = resultDetails(result);
  return (
    <section aria-label="Finished" className={mergeClasses(panelBox, "flex items-start gap-3", className)}>
      <CircleCheck aria-hidden="true" className="mt-0.5 size-5 shrink-0 text-info" />
      <div className="flex min-w-0 flex-1 flex-col gap-1">
        <h3 className="truncate font-extrabold" data-tooltip={resultTitle(result)}>
          {resultTitle(result)}
        </h3>
        {details && <p className="text-[13px] text-text-secondary">{details}</p>}
        <p className="font-mono text-[12px] text-text-muted">
          {result.mode === "verify" && `${formatBytes(result.bytesChecked, system)} checked, `}
          {formatBytes(result.bytesDownloaded, system)} downloaded in {result.seconds.toFixed(1)} s
          {result.quarantined > 0 && <span className="text-attention-text">, {result.quarantined} could not be fixed</span>}
        </p>
      </div>
      <button
        type="button"
        aria-label="Close"
        data-tooltip="Close"
        onClick={onClose}
        className="flex size-7 shrink-0 items-center justify-center rounded-sm text-text-secondary hover:bg-white/[0.08] hover:text-white focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
      >
        <X aria-hidden="true" className="size-4" />
      </button>
    </section>
  );
}
