// How friends and conversations are named and shown.
import type { ChatUser, Conversation, Presence } from "./chatTypes";

export type PresenceTone = "sky" | "emerald" | "amber" | "muted";

export interface PresenceInfo {
  label: string;
  dot: PresenceTone;
  // Sort order of the friends list: in a world first, offline last.
  rank: number;
}

export function presenceInfo(presence: Presence | null | undefined): PresenceInfo {
  switch (presence?.state) {
    case "IN_INSTANCE":
      return { label: presence.place_name ? `In ${presence.place_name}` : "In a world", dot: "sky", rank: 0 };
    case "ONLINE":
      return { label: "Online", dot: "emerald", rank: 1 };
    case "IN_LAUNCHER":
      return { label: "In launcher", dot: "amber", rank: 2 };
    default:
      return { label: "Offline", dot: "muted", rank: 3 };
  }
}

// While the launcher cannot reach the service, what it last heard of a
// friend is stale: nobody shows as about, and the words say why.
export const UNKNOWN_WHILE_OFFLINE: PresenceInfo = { label: "Not known while you're offline", dot: "muted", rank: 3 };

export const knownPresence = (presence: Presence | null | undefined, reachable: boolean): Presence | null | undefined =>
  reachable ? presence : null;

export const knownPresenceInfo = (presence: Presence | null | undefined, reachable: boolean): PresenceInfo =>
  reachable ? presenceInfo(presence) : UNKNOWN_WHILE_OFFLINE;

// The instance a friend can be joined in, or null.
export function joinableInstanceId(presence: Presence | null | undefined): string | null {
  if (presence?.state === "IN_INSTANCE" && presence.joinable === true && presence.instance_id) return presence.instance_id;
  return null;
}

export function userDisplayName(user: Pick<ChatUser, "display_name" | "username"> | null | undefined): string {
  return user?.display_name || user?.username || "Unknown user";
}

export function conversationTitle(conversation: Pick<Conversation, "kind" | "group" | "other_user">): string {
  if (conversation.kind === "GROUP") return conversation.group?.name || "Group";
  return userDisplayName(conversation.other_user);
}
