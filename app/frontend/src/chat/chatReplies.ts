// The chat service's replies as the page reads them. The back end relays a
// reply unread, so each operation's reply is checked here, where it arrives,
// against what its readers take from it: a reply that does not read fails
// the request, as a failed request does, instead of reaching a component.
// Messages are read one by one where a page of them arrives (chatEventFields).
import type { PayloadShape as Shape } from "../api/generated/contract";
import { shapeFault } from "../api/shapes";

// The operations the page sends (the back end knows one more it never uses).
export type ChatOperation =
  | "ChatViewer"
  | "ChatConversations"
  | "ChatConversation"
  | "ChatUnreadTotal"
  | "ChatMessages"
  | "ChatSendMessage"
  | "ChatStartDirect"
  | "ChatDeleteMessage"
  | "ChatMarkRead"
  | "ChatSetPrefs"
  | "ChatSetTyping"
  | "ChatNotification"
  | "ChatEmotes"
  | "SocialFriendsPresence"
  | "SocialFriendPresence"
  | "SocialFriendRequests"
  | "SocialSendFriendRequest"
  | "SocialAcceptFriendRequest"
  | "SocialDeclineFriendRequest"
  | "SocialCancelFriendRequest"
  | "InvitesMine"
  | "InvitesRedeem"
  | "InvitesRevoke"
  | "CallsCall"
  | "CallsRinging"
  | "CallsDecline";

const text: Shape = { type: "string" };
const bool: Shape = { type: "boolean" };
const num: Shape = { type: "number" };
const any: Shape = { type: "json" };
const ref = (name: string): Shape => ({ type: "ref", name });
const list = (of: Shape): Shape => ({ type: "array", of });
const maybe = (of: Shape): Shape => ({ type: "nullable", of });

// An object with the keys it must have and the keys it may have (or give as null).
function obj(must: Record<string, Shape>, may: Record<string, Shape> = {}): Shape {
  return {
    type: "object",
    fields: [
      ...Object.entries(must).map(([key, shape]) => ({ key, shape })),
      ...Object.entries(may).map(([key, shape]) => ({ key, shape: maybe(shape), optional: true })),
    ],
  };
}

// One nested path down to the reply's record: { chat: { conversations: ... } }.
const at = (path: string[], shape: Shape): Shape => path.reduceRight((inner, key) => obj({ [key]: inner }), shape);

const page = (item: Shape) => obj({ items: list(item), page_info: obj({ has_next_page: bool }, { end_cursor: text }) });

const records: Record<string, Shape> = {
  User: obj({ user_id: text }, { username: text, display_name: text, picture_url: text, status_text: text }),
  Emote: obj({ id: text, shortcode: text }, { download_url: text, frames: num, fps: num, columns: num, rows: num }),
  Prefs: obj({}, { muted: bool, pinned: bool, hidden: bool, notify: text }),
  Conversation: obj(
    { id: text, kind: text },
    {
      group: obj({}, { name: text, icon_url: text, member_count: num }),
      other_user: ref("User"),
      last_read_seq: text,
      unread_count: num,
      last_message: obj({}, { author_user_id: text, body: text, deleted: bool }),
      last_message_at: text,
      prefs: ref("Prefs"),
      viewer_can_send: bool,
      viewer_can_moderate: bool,
    },
  ),
  Presence: obj({}, { state: text, instance_id: text, place_name: text, joinable: bool }),
  Call: obj(
    { id: text, status: text, participants: list(obj({ user_id: text, status: text }, { invited_by: text })) },
    { created_by: text },
  ),
  InviteCode: obj({ code: text }, { created_at: text, redeemed_at: text, revoked_at: text, redeemed_by: obj({}, { username: text }) }),
};

const replies: Record<ChatOperation, Shape> = {
  ChatViewer: at(["identity", "account"], obj({ id: text }, { username: text, display_name: text, picture_url: text })),
  ChatConversations: obj({ chat: obj({ conversations: page(ref("Conversation")), unreadTotal: num }) }),
  ChatConversation: at(["chat", "conversation"], maybe(ref("Conversation"))),
  ChatUnreadTotal: at(["chat", "unreadTotal"], num),
  ChatMessages: at(["chat", "messages"], page(any)),
  ChatSendMessage: at(["chat", "sendMessage"], any),
  ChatStartDirect: at(["chat", "startDirect"], obj({ id: text })),
  ChatDeleteMessage: at(["chat", "deleteMessage"], obj({ id: text }, { deleted_as: text })),
  ChatMarkRead: at(["chat", "markRead"], obj({ last_read_seq: text, unread_count: num })),
  ChatSetPrefs: at(["chat", "setConversationPrefs"], obj({}, { prefs: ref("Prefs") })),
  ChatSetTyping: any,
  ChatNotification: at(
    ["notifications", "notification"],
    maybe(obj({ title: text }, { kind: text, body: text, data: { type: "map", of: any }, read_at: text })),
  ),
  ChatEmotes: at(
    ["chat", "emotes"],
    obj(
      {},
      {
        personal: list(ref("Emote")),
        published: list(ref("Emote")),
        groups: list(obj({ group_id: text, group_name: text, emotes: list(obj({ shortcode: text, emote: ref("Emote") })) })),
      },
    ),
  ),
  SocialFriendsPresence: obj({ social: obj({}, { friendsPresence: list(obj({ user: ref("User") }, { presence: ref("Presence") })) }) }),
  SocialFriendPresence: at(["social", "friendPresence"], ref("Presence")),
  SocialFriendRequests: at(["social", "requests"], page(obj({ id: text, from: ref("User"), to: ref("User") }, { message: text }))),
  SocialSendFriendRequest: any,
  SocialAcceptFriendRequest: any,
  SocialDeclineFriendRequest: any,
  SocialCancelFriendRequest: any,
  InvitesMine: at(
    ["invites", "mine"],
    obj({ generation: maybe(num), invited_by: maybe(obj({}, { username: text })), codes: list(ref("InviteCode")) }),
  ),
  InvitesRedeem: at(["invites", "redeem"], obj({ id: text, has_access: bool, invite_generation: maybe(num) })),
  InvitesRevoke: at(["invites", "revoke"], obj({ code: text, revoked_at: text })),
  CallsCall: at(["calls", "call"], maybe(ref("Call"))),
  CallsRinging: obj({ calls: obj({}, { mine: list(ref("Call")) }) }),
  CallsDecline: any,
};

// Where the reply to `op` departs from what the page reads of it, or null.
export const replyFault = (op: ChatOperation, reply: unknown): string | null => shapeFault(reply, replies[op], records, "reply");
