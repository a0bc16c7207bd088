import { ShieldAlert } from "lucide-react";
import { Button } from "../../ui/button";
import type { PendingApproval } from "../kpmTypes";
import { KpmDialog } from "../shared/KpmDialog";
import { TrustBadge } from "../shared/TrustBadge";

export interface ApproveSourcesDialogProps {
  items: PendingApproval[];
  onDecide: (allow: boolean) => void;
}

export function ApproveSourcesDialog({ items, onDecide }: ApproveSourcesDialogProps) {
  return (
    <KpmDialog
      title="Allow packages from a new source?"
      icon={<ShieldAlert />}
      strip="attention"
      onClose={() => onDecide(false)}
      footer={
        <>
          <Button variant="ghost" onClick={() => onDecide(false)}>
            Cancel
          </Button>
          <Button onClick={() => onDecide(true)}>Allow and continue</Button>
        </>
      }
    >
      <p className="text-[14px] text-text-secondary">
        Packages run their Editor scripts as soon as Unity imports them, with the same access to this computer as Unity has. Only allow
        sources you trust. You are asked once per source; you can withdraw it later in Settings.
      </p>
      <ul className="flex flex-col gap-2">
        {items.map((item) => (
          <li key={item.key} className="rounded-md border border-line-card bg-canvas px-3.5 py-2.5">
            <div className="flex items-center gap-2">
              <TrustBadge origin={item.origin} />
              <span className="min-w-0 truncate font-mono text-[13px]">{item.name}</span>
            </div>
            <div className="mt-1.5 text-[13px] text-text-muted">
              {item.origin === "third-party" ? "Every package from the repository" : "Every community package from the publisher"}
            </div>
            <div className="font-mono text-[12px] text-text-secondary [overflow-wrap:anywhere]">{item.who}</div>
          </li>
        ))}
      </ul>
    </KpmDialog>
  );
}
