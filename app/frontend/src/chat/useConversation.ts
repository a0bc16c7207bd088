// One open conversation's screen state: its messages page by page, the live
// events, gap fills, typing, read marks, sending and the message actions.
// The hook lives exactly as long as the view of one conversation id.
import { useCallback, useEffect, useRef, useState } from "react";
import { useClock } from "../state/clock";
import { useChat } from "./ChatProvider";
import { isGameSessionAttached, showChatInGame, watchConversation } from "./chatCommands";
import { chatErrorText } from "./chatErrors";
import { chatRequest, toChatError } from "./chatRequest";
import type { ChatEvent, ChatUser, Conversation, Emote, Message, Page } from "./chatTypes";
import { EMOTE_TOKEN, emoteEntries, expandShortcodes, type EmoteEntry } from "./emotes";
import { lastSeq, mergeMessages } from "./messages";
import { userDisplayName } from "./presence";
import { compareSeq } from "./seq";

export const MESSAGE_PAGE = 50;
export const GAP_PAGE = 100;
export const MAX_BODY = 2000;
export const TYPING_EVERY_MS = 3_000;
export const READ_MARK_MS = 1_000;
export const ATTACHED_POLL_MS = 10_000;
export const TYPING_SWEEP_MS = 1_000;
export const TYPING_MIN_MS = 1_000;
export const TYPING_MAX_MS = 15_000;
export const NOTICE_MS = 4_000;

export interface PendingMessage {
  key: string;
  body: string;
  emotes: Emote[];
  status: "sending" | "failed";
  error: string | null;
}

export interface TypingEntry {
  name: string;
  until: number;
}

type MessagesReply = { chat: { messages: Page<Message> } };

const plusOne = (seq: string): string | null => (/^\d+$/.test(seq) ? (BigInt(seq) + 1n).toString() : null);

export function useConversation(conversation: Conversation) {
  const chat = useChat();
  const clock = useClock();
  const id = conversation.id;
  const [messages, setMessages] = useState<Message[]>([]);
  const [loading, setLoading] = useState(true);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [hasEarlier, setHasEarlier] = useState(false);
  const [loadingEarlier, setLoadingEarlier] = useState(false);
  const [pending, setPending] = useState<PendingMessage[]>([]);
  const [typing, setTyping] = useState<Record<string, TypingEntry>>({});
  const [notice, setNoticeText] = useState<string | null>(null);
  const [gameAttached, setGameAttached] = useState(false);

  const alive = useRef(true);
  const messagesRef = useRef(messages);
  messagesRef.current = messages;
  const loaded = useRef(false);
  const filling = useRef(false);
  const typingActive = useRef(false);
  const typingSentAt = useRef(0);
  const cancelNotice = useRef<(() => void) | null>(null);

  const merge = useCallback((incoming: Message[]) => {
    if (!alive.current || incoming.length === 0) return;
    setMessages((list) => {
      const next = mergeMessages(list, incoming);
      messagesRef.current = next;
      return next;
    });
  }, []);

  const showNotice = useCallback(
    (text: string) => {
      cancelNotice.current?.();
      setNoticeText(text);
      cancelNotice.current = clock.after(NOTICE_MS, () => {
        cancelNotice.current = null;
        if (alive.current) setNoticeText(null);
      });
    },
    [clock],
  );

  const fillGap = useCallback(async () => {
    if (filling.current) return;
    filling.current = true;
    try {
      let cursor = lastSeq(messagesRef.current);
      for (;;) {
        const vars =
          cursor === null ? { conversation_id: id, first: MESSAGE_PAGE } : { conversation_id: id, after_seq: cursor, first: GAP_PAGE };
        const page = (await chatRequest<MessagesReply>("ChatMessages", vars)).chat.messages;
        if (!alive.current) return;
        const items = cursor === null ? [...page.items].reverse() : page.items;
        merge(items);
        if (cursor === null || !page.page_info.has_next_page || page.items.length === 0) return;
        const next = page.items.at(-1)!.seq;
        if (compareSeq(next, cursor) <= 0) return;
        cursor = next;
      }
    } catch {
      // The next event or reconnect fills it.
    } finally {
      filling.current = false;
    }
  }, [id, merge]);

  // Opening and closing.
  useEffect(() => {
    alive.current = true;
    watchConversation(id).catch(() => {});
    chatRequest<MessagesReply>("ChatMessages", { conversation_id: id, first: MESSAGE_PAGE })
      .then(
        (r) => {
          if (!alive.current) return;
          merge([...r.chat.messages.items].reverse());
          setHasEarlier(r.chat.messages.page_info.has_next_page);
        },
        (e) => alive.current && setLoadError(chatErrorText(toChatError(e))),
      )
      .finally(() => {
        if (!alive.current) return;
        loaded.current = true;
        setLoading(false);
      });
    return () => {
      alive.current = false;
      cancelNotice.current?.();
      watchConversation(null).catch(() => {});
      if (typingActive.current) {
        typingActive.current = false;
        chatRequest("ChatSetTyping", { conversation_id: id, typing: false }).catch(() => {});
      }
    };
  }, [id, merge]);

  // Live events of this conversation.
  const { subscribe } = chat;
  useEffect(
    () =>
      subscribe((event: ChatEvent) => {
        if (event.conversation_id !== id) return;
        if (event.kind === "CHAT_MESSAGE_CREATED") {
          const author = (event.author ?? {}) as ChatUser;
          setTyping((t) => {
            if (!(author.user_id in t)) return t;
            const { [author.user_id]: _, ...rest } = t;
            return rest;
          });
          const seq = String(event.seq);
          const last = lastSeq(messagesRef.current);
          const next = last === null ? null : plusOne(last);
          if (event.complete === false || (last !== null && next !== null && compareSeq(seq, next) > 0)) {
            void fillGap();
            return;
          }
          merge([
            {
              id: String(event.message_id),
              conversation_id: id,
              seq,
              author_user_id: author.user_id,
              author,
              body: (event.body as string | null) ?? null,
              mention_user_ids: (event.mention_user_ids as string[] | undefined) ?? [],
              created_at: String(event.created_at ?? event.occurred_at ?? ""),
              deleted: false,
              deleted_as: null,
              emotes: (event.emotes as Emote[] | undefined) ?? [],
            },
          ]);
        } else if (event.kind === "CHAT_MESSAGE_DELETED") {
          setMessages((list) =>
            list.map((m) =>
              m.id === event.message_id
                ? { ...m, deleted: true, deleted_as: (event.deleted_as as string | null) ?? null, body: null, mention_user_ids: [] }
                : m,
            ),
          );
        } else if (event.kind === "CHAT_TYPING") {
          const user = (event.user ?? {}) as ChatUser;
          if (!user.user_id) return;
          if (event.typing === true) {
            const now = clock.now();
            const said = Date.parse(String(event.occurred_at ?? "")) + Number(event.expires_in ?? 0) * 1000;
            const until = Math.min(now + TYPING_MAX_MS, Math.max(now + TYPING_MIN_MS, Number.isFinite(said) ? said : 0));
            setTyping((t) => ({ ...t, [user.user_id]: { name: userDisplayName(user), until } }));
          } else {
            setTyping((t) => {
              if (!(user.user_id in t)) return t;
              const { [user.user_id]: _, ...rest } = t;
              return rest;
            });
          }
        }
      }),
    [subscribe, id, merge, fillGap, clock],
  );

  // Catch up after the link comes back.
  const status = chat.connection.status;
  const lastStatus = useRef(status);
  useEffect(() => {
    if (status === "connected" && lastStatus.current !== "connected" && loaded.current) void fillGap();
    lastStatus.current = status;
  }, [status, fillGap]);

  // The typing sweep runs while someone is typing.
  const anyTyping = Object.keys(typing).length > 0;
  useEffect(() => {
    if (!anyTyping) return;
    return clock.every(TYPING_SWEEP_MS, () => {
      const now = clock.now();
      setTyping((t) => {
        const kept = Object.entries(t).filter(([, e]) => e.until > now);
        return kept.length === Object.keys(t).length ? t : Object.fromEntries(kept);
      });
    });
  }, [anyTyping, clock]);

  // The read mark: one second of a stable last message while focused.
  const last = lastSeq(messages);
  const readSeq = conversation.last_read_seq ?? null;
  const focused = chat.windowFocused;
  const { patchConversation, refreshConversations } = chat;
  useEffect(() => {
    if (last === null || !focused || (readSeq !== null && compareSeq(last, readSeq) <= 0)) return;
    return clock.after(READ_MARK_MS, () => {
      chatRequest<{ chat: { markRead: { last_read_seq: string; unread_count: number } } }>("ChatMarkRead", {
        conversation_id: id,
        seq: last,
      }).then(
        (r) => {
          if (!alive.current) return;
          patchConversation(id, { last_read_seq: r.chat.markRead.last_read_seq, unread_count: r.chat.markRead.unread_count });
          void refreshConversations();
        },
        () => {},
      );
    });
  }, [id, last, readSeq, focused, clock, patchConversation, refreshConversations]);

  // Whether a game shows chat itself.
  useEffect(() => {
    const poll = () =>
      isGameSessionAttached().then(
        (v) => alive.current && setGameAttached(v === true),
        () => {},
      );
    void poll();
    return clock.every(ATTACHED_POLL_MS, () => void poll());
  }, [clock]);

  // `beforeMerge` runs just before older messages go in, so the view can
  // note its scroll height and keep its place.
  const loadEarlier = useCallback(
    async (beforeMerge?: () => void) => {
      const first = messagesRef.current[0];
      if (!first || loadingEarlier) return;
      setLoadingEarlier(true);
      try {
        const r = await chatRequest<MessagesReply>("ChatMessages", { conversation_id: id, before_seq: first.seq, first: MESSAGE_PAGE });
        if (!alive.current) return;
        beforeMerge?.();
        merge([...r.chat.messages.items].reverse());
        setHasEarlier(r.chat.messages.page_info.has_next_page);
      } catch (e) {
        if (alive.current) showNotice(chatErrorText(toChatError(e)));
      } finally {
        if (alive.current) setLoadingEarlier(false);
      }
    },
    [id, loadingEarlier, merge, showNotice],
  );

  const stopTyping = useCallback(() => {
    if (!typingActive.current) return;
    typingActive.current = false;
    typingSentAt.current = 0;
    chatRequest("ChatSetTyping", { conversation_id: id, typing: false }).catch(() => {});
  }, [id]);

  const draftChanged = useCallback(
    (draft: string) => {
      if (draft.trim() === "") return stopTyping();
      const now = clock.now();
      if (now - typingSentAt.current < TYPING_EVERY_MS) return;
      typingSentAt.current = now;
      typingActive.current = true;
      chatRequest("ChatSetTyping", { conversation_id: id, typing: true }).catch(() => {});
    },
    [clock, id, stopTyping],
  );

  const sendEntry = useCallback(
    async (entry: PendingMessage) => {
      setPending((list) => list.map((p) => (p.key === entry.key ? { ...p, status: "sending", error: null } : p)));
      try {
        const r = await chatRequest<{ chat: { sendMessage: Message } }>("ChatSendMessage", {
          conversation_id: id,
          body: entry.body,
          idempotency_key: entry.key,
        });
        if (!alive.current) return;
        setPending((list) => list.filter((p) => p.key !== entry.key));
        merge([r.chat.sendMessage]);
        void refreshConversations();
      } catch (e) {
        if (!alive.current) return;
        const error = chatErrorText(toChatError(e));
        setPending((list) => list.map((p) => (p.key === entry.key ? { ...p, status: "failed", error } : p)));
      }
    },
    [id, merge, refreshConversations],
  );

  // Returns whether the draft was taken; a refused draft stays in the composer.
  const send = useCallback(
    (draft: string, chosen: ReadonlyMap<string, EmoteEntry>): boolean => {
      const text = draft.trim();
      if (text === "" || text.length > MAX_BODY) return false;
      const entries = emoteEntries(chat.emoteSet);
      const body = expandShortcodes(text, entries, chosen);
      if (body.length > MAX_BODY) {
        showNotice(`With its emotes this message is ${body.length} characters, over the ${MAX_BODY} limit.`);
        return false;
      }
      const byId = new Map<string, Emote>();
      for (const e of entries) if (!byId.has(e.emote.id)) byId.set(e.emote.id, e.emote);
      const emotes: Emote[] = [];
      for (const m of body.matchAll(EMOTE_TOKEN)) {
        const emote = byId.get(m[2]);
        if (emote && !emotes.includes(emote)) emotes.push(emote);
      }
      const entry: PendingMessage = { key: crypto.randomUUID(), body, emotes, status: "sending", error: null };
      setPending((list) => [...list, entry]);
      stopTyping();
      void sendEntry(entry);
      return true;
    },
    [chat.emoteSet, showNotice, stopTyping, sendEntry],
  );

  const pendingRef = useRef(pending);
  pendingRef.current = pending;
  // The same key again: the service tells a repeat from a new message.
  const retry = useCallback(
    (key: string) => {
      const entry = pendingRef.current.find((p) => p.key === key);
      if (entry) void sendEntry(entry);
    },
    [sendEntry],
  );

  const discard = useCallback((key: string) => setPending((list) => list.filter((p) => p.key !== key)), []);

  const deleteMessage = useCallback(
    async (messageId: string) => {
      try {
        const r = await chatRequest<{ chat: { deleteMessage: { id: string; deleted_as?: string | null } } }>("ChatDeleteMessage", {
          id: messageId,
        });
        if (!alive.current) return;
        const gone = r.chat.deleteMessage;
        setMessages((list) =>
          list.map((m) =>
            m.id === gone.id ? { ...m, deleted: true, deleted_as: gone.deleted_as ?? null, body: null, mention_user_ids: [] } : m,
          ),
        );
        void refreshConversations();
      } catch (e) {
        if (alive.current) showNotice(chatErrorText(toChatError(e)));
      }
    },
    [refreshConversations, showNotice],
  );

  const setPref = useCallback(
    async (input: { pinned: boolean } | { muted: boolean }) => {
      try {
        const r = await chatRequest<{ chat: { setConversationPrefs: { prefs: Conversation["prefs"] } } }>("ChatSetPrefs", {
          conversation_id: id,
          input,
        });
        if (alive.current) patchConversation(id, { prefs: r.chat.setConversationPrefs.prefs });
      } catch (e) {
        if (alive.current) showNotice(chatErrorText(toChatError(e)));
      }
    },
    [id, patchConversation, showNotice],
  );

  const showInGame = useCallback(async () => {
    try {
      const shown = await showChatInGame({ conversationId: id });
      showNotice(shown ? "Opened in Tolmek." : "Tolmek is not running.");
    } catch {
      showNotice("Could not reach Tolmek.");
    }
  }, [id, showNotice]);

  return {
    messages,
    loading,
    loadError,
    hasEarlier,
    loadingEarlier,
    pending,
    typing,
    notice,
    gameAttached,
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
