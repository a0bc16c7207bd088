// The chat service's records as the page reads them (the service's own
// snake-case keys; replies carry more fields, which the page ignores). The
// back end passes the service's replies on unread, so these are the page's
// own knowledge of the service; the link's state and the realtime events are
// described by the back end's contract.
import type * as contract from "../api/generated/contract";

export interface ChatUser {
  user_id: string;
  username?: string | null;
  display_name?: string | null;
  picture_url?: string | null;
  status_text?: string | null;
}

export interface Emote {
  id: string;
  shortcode: string;
  download_url?: string | null;
  frames?: number | null;
  fps?: number | null;
  columns?: number | null;
  rows?: number | null;
}

export interface EmoteCatalogue {
  personal?: Emote[] | null;
  published?: Emote[] | null;
  groups?: { group_id: string; group_name: string; emotes: { shortcode: string; emote: Emote }[] }[] | null;
}

export type ConversationKind = "DIRECT" | "GROUP" | "INSTANCE";

export interface Conversation {
  id: string;
  kind: ConversationKind | string;
  group?: { name?: string | null; icon_url?: string | null; member_count?: number | null } | null;
  other_user?: ChatUser | null;
  last_read_seq?: string | null;
  unread_count?: number;
  last_message?: { author_user_id?: string | null; body?: string | null; deleted?: boolean } | null;
  last_message_at?: string | null;
  prefs?: { muted?: boolean; pinned?: boolean; hidden?: boolean; notify?: string | null } | null;
  viewer_can_send?: boolean;
  viewer_can_moderate?: boolean;
}

export interface Message {
  id: string;
  conversation_id: string;
  seq: string;
  author_user_id: string;
  author?: ChatUser | null;
  body: string | null;
  mention_user_ids?: string[];
  created_at: string;
  deleted?: boolean;
  deleted_as?: string | null;
  emotes?: Emote[];
}

export interface Page<T> {
  items: T[];
  page_info: { end_cursor?: string | null; has_next_page: boolean };
}

export interface Presence {
  state?: string | null;
  instance_id?: string | null;
  place_name?: string | null;
  joinable?: boolean | null;
}

export interface Friend {
  user: ChatUser;
  presence?: Presence | null;
}

export interface FriendRequest {
  id: string;
  from: ChatUser;
  to: ChatUser;
  message?: string | null;
}

export interface Viewer {
  id: string;
  username?: string | null;
  display_name?: string | null;
  picture_url?: string | null;
}

export interface ChatNotification {
  kind?: string;
  title: string;
  body?: string | null;
  data?: Record<string, unknown> | null;
  read_at?: string | null;
}

export interface InviteCode {
  code: string;
  created_at?: string | null;
  redeemed_at?: string | null;
  revoked_at?: string | null;
  redeemed_by?: { username?: string | null } | null;
}

export interface Invites {
  generation: number | null;
  invited_by: { username?: string | null } | null;
  codes: InviteCode[];
}

export interface CallParticipant {
  user_id: string;
  status: string;
  invited_by?: string | null;
}

export interface Call {
  id: string;
  created_by?: string | null;
  status: string;
  participants: CallParticipant[];
}

// The realtime link's state (`chat_connection_status`, `chat-connection`).
export type ChatConnectionStatus = contract.ChatConnectionStatus;

// One realtime event (`chat-event`): its kind and that kind's fields, as the
// contract describes them (chatEventFields reads an event as its kind's form).
export type ChatEvent = contract.ChatEvent;
