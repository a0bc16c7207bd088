// A code that was redeemed or revoked.
import { Avatar } from "../ui/avatar";
import { Tag } from "../ui/tag";
import type { InviteCode } from "./chatTypes";
import { inviteDate } from "./inviteDate";
import { inviterName, inviteStatus } from "./invitesApi";

export function SpentCodeRow({ code }: { code: InviteCode }) {
  if (inviteStatus(code) === "redeemed")
    return (
      <div className="flex items-center gap-3 px-4 py-2.5 text-text-muted">
        <span className="font-mono">{code.code}</span>
        <Avatar size={24} initials={code.redeemed_by?.username ?? ""} />
        <span className="min-w-0 flex-1">
          Redeemed by <b className="text-white">{inviterName(code.redeemed_by)}</b> on {inviteDate(code.redeemed_at)}
        </span>
        <Tag variant="info">Redeemed</Tag>
      </div>
    );
  return (
    <div className="flex items-center gap-3 px-4 py-2.5 text-text-label">
      <span className="font-mono line-through">{code.code}</span>
      <span className="min-w-0 flex-1">Revoked on {inviteDate(code.revoked_at)}</span>
      <Tag variant="neutral">Revoked</Tag>
    </div>
  );
}
