// The chat link's other commands and events, one thin function each.
import { invokeCommand, listen, payloadSubscription } from "../api/bridge";
import { readChatEvent } from "./chatEventFields";
import type { ChatEvent } from "./chatTypes";

export const watchConversation = (conversationId: string | null) => invokeCommand("chat_watch", { conversationId });
export const fetchChatConnectionStatus = () => invokeCommand("chat_connection_status");
export const setUnreadBadge = (count: number) => invokeCommand("chat_set_unread", { count });
export const showChatInGame = (target: { conversationId?: string | null; userId?: string | null }) =>
  invokeCommand("chat_show_in_game", { conversationId: target.conversationId ?? null, userId: target.userId ?? null });
export const isGameSessionAttached = () => invokeCommand("game_session_attached");

export type ChatOpenTarget = { conversationId?: string | null; userId?: string | null };

// The back end passes the chat service's event on unread: its shape is the service's.
export const onChatEvent = (callback: (event: ChatEvent) => void) =>
  listen<unknown>("chat-event", (d) => {
    const event = readChatEvent(d.payload);
    if (event) callback(event);
  });
export const onChatConnection = payloadSubscription("chat-connection");
export const onChatOpen = payloadSubscription("chat-open");
export const onCallLink = payloadSubscription("call-link");
