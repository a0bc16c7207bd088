import { TriangleAlert } from "lucide-react";
import { isCancelled } from "./kpmJobText";
import { KpmNotice } from "./KpmNotice";

export interface KpmErrorBoxProps {
  error: string | null | undefined;
  title?: string;
}

// The back end's text as it came, line breaks kept, long words wrapped.
export function KpmErrorBox({ error, title }: KpmErrorBoxProps) {
  if (!error) return null;
  // A job the user cancelled did not fail: said plainly, without the alarm.
  if (isCancelled(error)) return <KpmNotice>Cancelled.</KpmNotice>;
  return (
    <div
      role="alert"
      className="flex items-start gap-2.5 rounded-md border border-attention/40 bg-attention/[0.12] px-3.5 py-2.5 text-attention-text"
    >
      <TriangleAlert aria-hidden="true" className="mt-0.5 size-4 shrink-0" />
      <div className="min-w-0 flex-1">
        {title && <div className="mb-1 font-extrabold">{title}</div>}
        <div className="whitespace-pre-wrap font-mono text-[12px] [overflow-wrap:anywhere]">{error}</div>
      </div>
    </div>
  );
}
