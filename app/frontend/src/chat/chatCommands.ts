// The chat link's other commands and events, one thin function each.
import { invoke, payloadSubscription } from "../api/bridge";
import type { ChatConnectionStatus, ChatEvent } from "./chatTypes";

export const watchConversation = (conversationId: string | null) => invoke<null>("chat_watch", { conversationId });
export const fetchChatConnectionStatus = () => invoke<ChatConnectionStatus>("chat_connection_status");
export const setUnreadBadge = (count: number) => invoke<null>("chat_set_unread", { count });
export const showChatInGame = (target: { conversationId?: string | null; userId?: string | null }) =>
  invoke<boolean>("chat_show_in_game", { conversationId: target.conversationId ?? null, userId: target.userId ?? null });
export const isGameSessionAttached = () => invoke<boolean>("game_session_attached");

export type ChatOpenTarget = { conversationId?: string | null; userId?: string | null };

export const onChatEvent = payloadSubscription<ChatEvent>("chat-event");
export const onChatConnection = payloadSubscription<ChatConnectionStatus>("chat-connection");
export const onChatOpen = payloadSubscription<ChatOpenTarget>("chat-open");
export const onCallLink = payloadSubscription<string>("call-link");
