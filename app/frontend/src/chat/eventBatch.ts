// Realtime events that arrive together are read as one batch: the store hands
// them to its subscribers in one go (one redraw) and folds what they ask to
// be read again into one request per kind, the latest state winning. A
// thousand friends coming online are one presence read, not a thousand; a
// burst of messages is one read per conversation and one unread total.
import type { ChatEvent } from "./chatTypes";

// How long the first event of a batch waits for the ones that come with it.
export const EVENT_BATCH_MS = 100;

// What a batch of events asks the store to read again.
export interface EventFold {
  // Friends whose presence changed, in the order of their first event.
  presence: Set<string>;
  // Conversations to read again, in the order of their first event.
  conversations: Set<string>;
  unread: boolean;
  friends: boolean;
  requests: boolean;
  conversationList: boolean;
}

export const emptyFold = (): EventFold => ({
  presence: new Set(),
  conversations: new Set(),
  unread: false,
  friends: false,
  requests: false,
  conversationList: false,
});

export const foldIsEmpty = (f: EventFold): boolean =>
  f.presence.size === 0 && f.conversations.size === 0 && !f.unread && !f.friends && !f.requests && !f.conversationList;

// Adds one event's reads to the fold; kinds that ask for no read (notices,
// emotes, calls, typing) are the store's to handle one by one.
export function foldEvent(fold: EventFold, event: ChatEvent): void {
  switch (event.kind) {
    case "CHAT_UNREAD":
    case "CHAT_MESSAGE_CREATED":
      if (typeof event.conversation_id !== "string") return;
      fold.conversations.add(event.conversation_id);
      fold.unread = true;
      return;
    case "FRIEND_PRESENCE_CHANGED":
      if (typeof event.user_id === "string") fold.presence.add(event.user_id);
      return;
    case "FRIENDSHIP_CHANGED":
    case "FRIEND_REQUEST_ACCEPTED":
      fold.friends = true;
      fold.requests = true;
      return;
    case "BLOCKS_CHANGED":
      fold.friends = true;
      fold.requests = true;
      fold.conversationList = true;
      return;
    case "FRIEND_REQUEST_RECEIVED":
      fold.requests = true;
      return;
  }
}
