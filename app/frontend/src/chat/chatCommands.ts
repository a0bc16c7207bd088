// The chat link's other commands and events, one thin function each.
import { invokeCommand, payloadSubscription } from "../api/bridge";

export const watchConversation = (conversationId: string | null) => invokeCommand("chat_watch", { conversationId });
export const fetchChatConnectionStatus = () => invokeCommand("chat_connection_status");
export const setUnreadBadge = (count: number) => invokeCommand("chat_set_unread", { count });
export const showChatInGame = (target: { conversationId?: string | null; userId?: string | null }) =>
  invokeCommand("chat_show_in_game", { conversationId: target.conversationId ?? null, userId: target.userId ?? null });
export const isGameSessionAttached = () => invokeCommand("game_session_attached");

export type ChatOpenTarget = { conversationId?: string | null; userId?: string | null };

// The chat service's event as it came; each kind's fields are read where they are used (chatEventFields).
export const onChatEvent = payloadSubscription("chat-event");
export const onChatConnection = payloadSubscription("chat-connection");
export const onChatOpen = payloadSubscription("chat-open");
export const onCallLink = payloadSubscription("call-link");
