// One open conversation's effects: its messages page by page, the live
// events, gap fills, typing, read marks, sending and the message actions,
// each dispatching into the pure state beside it (conversationState.ts).
// The hook lives exactly as long as the view of one conversation id.
import { useCallback, useEffect, useRef, useState } from "react";
import type { Json } from "../api/generated/contract";
import { endpoint, useQuery } from "../api/query";
import { useMutation } from "../api/mutation";
import { useClock } from "../state/clock";
import { useChat } from "./ChatProvider";
import { showChatInGame, watchConversation } from "./chatCommands";
import { chatErrorText, chatRetryCanHelp } from "./chatErrors";
import { readMessage, readMessages } from "./chatEventFields";
import { chatRequest, toChatError, type ChatError } from "./chatRequest";
import type { ChatEvent, Conversation, Message, Page } from "./chatTypes";
import {
  conversationReducer,
  openingConversation,
  outgoingMessage,
  readEvent,
  type ConversationAction,
  type ConversationState,
  type PendingMessage,
} from "./conversationState";
import { emoteEntries, type EmoteEntry } from "./emotes";
import { lastSeq } from "./messages";
import { compareSeq } from "./seq";
import { useTimedNotice } from "./useTimedNotice";
import { useTypingSignal } from "./useTypingSignal";
import { chatKeys, chatQueries } from "./chatQueries";

export const MESSAGE_PAGE = 50;
export const GAP_PAGE = 100;
export const READ_MARK_MS = 1_000;
export const ATTACHED_POLL_MS = 10_000;
export const TYPING_SWEEP_MS = 1_000;

type MessagesReply = { chat: { messages: Page<unknown> } };
type Dispatch = (action: ConversationAction) => void;

// A page's messages are read as live ones are: one that does not read is dropped.
const fetchMessages = (vars: Record<string, Json> & { conversation_id: string }): Promise<Page<Message>> =>
  chatRequest<MessagesReply>("ChatMessages", vars).then(({ chat: { messages } }) => ({
    ...messages,
    items: readMessages(messages.items, vars.conversation_id),
  }));
// A conversation's newest page, as it opens.
const newestPage = (id: string) =>
  endpoint(chatKeys.conversationMessages(id), () => fetchMessages({ conversation_id: id, first: MESSAGE_PAGE }));
const errorNotice = (e: unknown) => chatErrorText(toChatError(e));
const unreadableMessage: ChatError = {
  code: "OTHER",
  reason: null,
  message: "The chat service sent a message the launcher could not read.",
};

// The reducer's state, with the newest state also at hand for the effects
// between renders (a gap check must see the message merged a moment ago).
function useConversationState(): [ConversationState, Dispatch, { readonly current: ConversationState }] {
  const [state, setState] = useState(openingConversation);
  const current = useRef(state);
  const dispatch = useCallback((action: ConversationAction) => {
    current.current = conversationReducer(current.current, action);
    setState(current.current);
  }, []);
  return [state, dispatch, current];
}

export function useConversation(conversation: Conversation) {
  const chat = useChat();
  const clock = useClock();
  const id = conversation.id;
  const { subscribe, patchConversation, refreshConversations } = chat;
  const [state, dispatch, current] = useConversationState();
  const showText = useCallback((text: string | null) => dispatch({ type: "notice", text }), [dispatch]);
  const showNotice = useTimedNotice(clock, showText);

  // The service sends this conversation's events while it is open.
  useEffect(() => {
    watchConversation(id).catch(() => {});
    return () => void watchConversation(null).catch(() => {});
  }, [id]);
  const { draftChanged, stopTyping } = useTypingSignal(id, clock);

  const firstPage = useQuery(newestPage(id));
  useEffect(() => {
    if (firstPage.data) dispatch({ type: "firstPage", page: firstPage.data });
  }, [firstPage.data, dispatch]);
  useEffect(() => {
    if (firstPage.error) dispatch({ type: "firstPageFailed", error: errorNotice(firstPage.error) });
  }, [firstPage.error, dispatch]);

  // Fetches what came after the last message shown, page by page; a failure
  // leaves it to the next event or reconnect.
  const { run: fetchGapPage } = useMutation(fetchMessages);
  const filling = useRef(false);
  const fillGap = useCallback(async () => {
    if (filling.current) return;
    filling.current = true;
    let cursor = lastSeq(current.current.messages);
    for (;;) {
      const vars: Record<string, Json> & { conversation_id: string } =
        cursor === null ? { conversation_id: id, first: MESSAGE_PAGE } : { conversation_id: id, after_seq: cursor, first: GAP_PAGE };
      const page = await fetchGapPage(vars);
      if (!page) break;
      dispatch({ type: "messages", messages: cursor === null ? [...page.items].reverse() : page.items });
      if (cursor === null || !page.page_info.has_next_page || page.items.length === 0) break;
      const next = page.items.at(-1)!.seq;
      if (compareSeq(next, cursor) <= 0) break;
      cursor = next;
    }
    filling.current = false;
  }, [id, current, dispatch, fetchGapPage]);

  // Live events of this conversation.
  useEffect(
    () =>
      subscribe((event: ChatEvent) => {
        if (event.conversation_id !== id) return;
        const outcome = readEvent(event, current.current.messages, id, clock.now());
        if (outcome.action) dispatch(outcome.action);
        if (outcome.fillGap) void fillGap();
      }),
    [subscribe, id, current, dispatch, fillGap, clock],
  );

  // Catch up after the link comes back.
  const status = chat.connection.status;
  const lastStatus = useRef(status);
  useEffect(() => {
    if (status === "connected" && lastStatus.current !== "connected" && !current.current.loading) void fillGap();
    lastStatus.current = status;
  }, [status, current, fillGap]);

  // The typing sweep runs while someone is typing.
  const anyTyping = Object.keys(state.typing).length > 0;
  useEffect(() => {
    if (!anyTyping) return;
    return clock.every(TYPING_SWEEP_MS, () => dispatch({ type: "typingSwept", now: clock.now() }));
  }, [anyTyping, clock, dispatch]);

  // The read mark: one second of a stable last message while focused.
  const { run: markRead } = useMutation(
    (seq: string) =>
      chatRequest<{ chat: { markRead: { last_read_seq: string; unread_count: number } } }>("ChatMarkRead", { conversation_id: id, seq }),
    {
      onSuccess: (r) => {
        patchConversation(id, { last_read_seq: r.chat.markRead.last_read_seq, unread_count: r.chat.markRead.unread_count });
        void refreshConversations();
      },
    },
  );
  const last = lastSeq(state.messages);
  const readSeq = conversation.last_read_seq ?? null;
  const focused = chat.windowFocused;
  useEffect(() => {
    if (last === null || !focused || (readSeq !== null && compareSeq(last, readSeq) <= 0)) return;
    return clock.after(READ_MARK_MS, () => void markRead(last));
  }, [last, readSeq, focused, clock, markRead]);

  // Whether a game shows chat itself.
  const attached = useQuery(chatQueries.gameSessionAttached);
  const { refresh: pollAttached } = attached;
  useEffect(() => clock.every(ATTACHED_POLL_MS, () => void pollAttached()), [clock, pollAttached]);

  // `beforeMerge` runs just before older messages go in, so the view can
  // note its scroll height and keep its place.
  const earlier = useMutation((beforeSeq: string) => fetchMessages({ conversation_id: id, before_seq: beforeSeq, first: MESSAGE_PAGE }), {
    onError: (e) => showNotice(errorNotice(e)),
  });
  const { run: fetchEarlier, busy: loadingEarlier } = earlier;
  const loadEarlier = useCallback(
    async (beforeMerge?: () => void) => {
      const first = current.current.messages[0];
      if (!first || loadingEarlier) return;
      const page = await fetchEarlier(first.seq);
      if (!page) return;
      beforeMerge?.();
      dispatch({ type: "earlierPage", page });
    },
    [current, dispatch, fetchEarlier, loadingEarlier],
  );

  const { run: postMessage } = useMutation(
    async (entry: PendingMessage) => {
      const r = await chatRequest<{ chat: { sendMessage: unknown } }>("ChatSendMessage", {
        conversation_id: id,
        body: entry.body,
        idempotency_key: entry.key,
      });
      const message = readMessage(r.chat.sendMessage, id);
      if (!message) throw unreadableMessage;
      return message;
    },
    {
      onSuccess: (message, entry) => {
        dispatch({ type: "pendingSent", key: entry.key, message });
        void refreshConversations();
      },
      onError: (e, entry) =>
        dispatch({ type: "pendingFailed", key: entry.key, error: errorNotice(e), retryable: chatRetryCanHelp(toChatError(e)) }),
    },
  );
  const sendEntry = useCallback(
    (entry: PendingMessage) => {
      dispatch({ type: "pendingSending", key: entry.key });
      void postMessage(entry);
    },
    [dispatch, postMessage],
  );

  // Returns whether the draft was taken; a refused draft stays in the composer.
  const send = useCallback(
    (draft: string, chosen: ReadonlyMap<string, EmoteEntry>): boolean => {
      const out = outgoingMessage(draft, emoteEntries(chat.emoteSet), chosen);
      if (out === null) return false;
      if ("refused" in out) {
        showNotice(out.refused);
        return false;
      }
      const entry: PendingMessage = { key: crypto.randomUUID(), ...out, status: "sending", error: null };
      dispatch({ type: "pendingAdded", entry });
      stopTyping();
      sendEntry(entry);
      return true;
    },
    [chat.emoteSet, dispatch, showNotice, stopTyping, sendEntry],
  );

  // The same key again: the service tells a repeat from a new message.
  const retry = useCallback(
    (key: string) => {
      const entry = current.current.pending.find((p) => p.key === key);
      if (entry) sendEntry(entry);
    },
    [current, sendEntry],
  );

  const discard = useCallback((key: string) => dispatch({ type: "pendingDiscarded", key }), [dispatch]);

  const { run: deleteMessage } = useMutation(
    (messageId: string) =>
      chatRequest<{ chat: { deleteMessage: { id: string; deleted_as?: string | null } } }>("ChatDeleteMessage", { id: messageId }),
    {
      onSuccess: (r) => {
        const gone = r.chat.deleteMessage;
        dispatch({ type: "messageDeleted", id: gone.id, deletedAs: gone.deleted_as ?? null });
        void refreshConversations();
      },
      onError: (e) => showNotice(errorNotice(e)),
    },
  );

  const { run: setPref } = useMutation(
    (input: { pinned: boolean } | { muted: boolean }) =>
      chatRequest<{ chat: { setConversationPrefs: { prefs: Conversation["prefs"] } } }>("ChatSetPrefs", { conversation_id: id, input }),
    {
      onSuccess: (r) => patchConversation(id, { prefs: r.chat.setConversationPrefs.prefs }),
      onError: (e) => showNotice(errorNotice(e)),
    },
  );

  const { run: showInGame } = useMutation(() => showChatInGame({ conversationId: id }), {
    onSuccess: (shown) => showNotice(shown ? "Opened in Tolmek." : "Tolmek is not running."),
    onError: () => showNotice("Could not reach Tolmek."),
  });

  return {
    messages: state.messages,
    loading: state.loading,
    loadError: state.loadError,
    hasEarlier: state.hasEarlier,
    loadingEarlier,
    pending: state.pending,
    typing: state.typing,
    notice: state.notice,
    gameAttached: attached.data === true,
    loadEarlier,
    draftChanged,
    stopTyping,
    send,
    retry,
    discard,
    deleteMessage,
    setPref,
    showInGame,
  };
}
