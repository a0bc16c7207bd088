// The invitation operations and how a code is shown.
import { buildSettings } from "../buildSettings";
import { chatRequest } from "./chatRequest";
import type { InviteCode, Invites } from "./chatTypes";

export interface Redeemed {
  id: string;
  has_access: boolean;
  invite_generation: number | null;
}

export const invitesApi = {
  mine: async () => (await chatRequest<{ invites: { mine: Invites } }>("InvitesMine")).invites.mine,
  redeem: async (code: string) => (await chatRequest<{ invites: { redeem: Redeemed } }>("InvitesRedeem", { code })).invites.redeem,
  revoke: async (code: string) =>
    (await chatRequest<{ invites: { revoke: { code: string; revoked_at: string } } }>("InvitesRevoke", { code })).invites.revoke,
};

export type InviteStatus = "redeemed" | "revoked" | "unused";

export function inviteStatus(code: Pick<InviteCode, "redeemed_at" | "revoked_at">): InviteStatus {
  if (code.redeemed_at) return "redeemed";
  if (code.revoked_at) return "revoked";
  return "unused";
}

export const inviterName = (user: { username?: string | null } | null | undefined): string =>
  user?.username || "a player without a username yet";

// The game web site's invite page for the code.
export const inviteLink = (code: string): string => buildSettings.inviteLink(code);
