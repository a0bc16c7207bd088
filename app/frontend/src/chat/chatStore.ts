// The chat and social store: the viewer, conversations, friends, requests,
// emotes and the realtime link's state, kept current from the back end's
// events. Its event handlers are registered once and read the view, the
// active conversation, the focus and whether chat is allowed at the moment
// of each event.
import { onFocusChanged, subscribeWhileMounted } from "../api/bridge";
import type { Json } from "../api/generated/contract";
import { notifyDesktop } from "../api/notifyDesktop";
import type { View } from "../state/launcherState";
import type { Clock } from "../state/clock";
import {
  fetchChatConnectionStatus,
  isGameSessionAttached,
  onChatConnection,
  onChatEvent,
  onChatOpen,
  setUnreadBadge,
  type ChatOpenTarget,
} from "./chatCommands";
import { chatRequest, toChatError, type ChatError, type ChatOperation } from "./chatRequest";
import type {
  ChatConnectionStatus,
  ChatEvent,
  ChatNotification,
  Conversation,
  EmoteCatalogue,
  Friend,
  FriendRequest,
  Page,
  Presence,
  Viewer,
} from "./chatTypes";
import { stripEmoteTokens } from "./emotes";
import { EVENT_BATCH_MS, emptyFold, foldEvent, foldIsEmpty, type EventFold } from "./eventBatch";

export const CONVERSATION_PAGE = 50;
export const REQUEST_PAGE = 50;
export const REFRESH_MS = 60_000;
export const EMOTE_QUIET_MS = 1_000;
export const EMOTE_RELOAD_AFTER_MS = 30_000;
export const NOTICE_BODY_LIMIT = 200;
export const chatNotificationKinds = ["CHAT_MENTION", "FRIEND_REQUEST_RECEIVED", "FRIEND_REQUEST_ACCEPTED"];

export interface ChatState {
  connection: ChatConnectionStatus;
  viewer: Viewer | null;
  conversations: Conversation[];
  conversationsHasMore: boolean;
  unreadTotal: number;
  friends: Friend[];
  incoming: FriendRequest[];
  outgoing: FriendRequest[];
  loadError: ChatError | null;
  // Why the friends or their requests could not be read; null once they were.
  friendsError: ChatError | null;
  activeConversationId: string | null;
  openError: ChatError | null;
  windowFocused: boolean;
  emoteSet: EmoteCatalogue | null;
  emoteUrls: Record<string, string>;
}

export interface ChatActions {
  setActiveConversationId(id: string | null): void;
  openTarget(target: ChatOpenTarget): Promise<void>;
  refreshConversations(): Promise<void>;
  loadMoreConversations(): Promise<void>;
  refreshFriends(): Promise<void>;
  refreshRequests(): Promise<void>;
  patchConversation(id: string, changes: Partial<Conversation>): void;
  subscribe(fn: (event: ChatEvent) => void): () => void;
  emoteImageFailed(): void;
}

// Every emote of the catalogue that has an address, by id.
function emoteUrlsOf(set: EmoteCatalogue | null): Record<string, string> {
  const urls: Record<string, string> = {};
  if (!set) return urls;
  const all = [
    ...(set.personal ?? []),
    ...(set.published ?? []),
    ...(set.groups ?? []).flatMap((g) => (g.emotes ?? []).map((e) => e.emote)),
  ];
  for (const e of all) if (e?.download_url) urls[e.id] = e.download_url;
  return urls;
}

const listable = (c: Conversation | null | undefined): c is Conversation => !!c && c.kind !== "INSTANCE";

const firstChars = (text: string, n: number) => Array.from(text).slice(0, n).join("");

// What one answer does to the state, applied when a batch's answers are all
// in, so a batch is one redraw. Null: nothing (a failure that is ignored, or
// an answer for a store that was switched off since).
type Change = ((s: ChatState) => Partial<ChatState>) | null;

export function createChatStore(clock: Clock, windowFocused: boolean) {
  let state: ChatState = {
    connection: { status: "disabled" },
    viewer: null,
    conversations: [],
    conversationsHasMore: false,
    unreadTotal: 0,
    friends: [],
    incoming: [],
    outgoing: [],
    loadError: null,
    friendsError: null,
    activeConversationId: null,
    openError: null,
    windowFocused,
    emoteSet: null,
    emoteUrls: {},
  };
  const stateListeners = new Set<() => void>();
  const subscribers = new Set<(event: ChatEvent) => void>();
  const handledNotifications = new Set<string>();
  let cursor: string | null = null;
  let lastEmoteLoad = 0;
  let cancelEmoteReload: (() => void) | null = null;
  let stopRefresh: (() => void) | null = null;
  let mounted = false;
  // Bumped when chat stops being allowed: answers to older requests are dropped.
  let epoch = 0;
  let badge: { total: number; allowed: boolean } | null = null;
  // What the handlers read when an event arrives.
  const context = { view: "game" as View, allowed: false, setView: (_view: View) => {} };

  const set = (patch: Partial<ChatState>) => {
    const next = { ...state, ...patch };
    if ("emoteSet" in patch && patch.emoteSet !== state.emoteSet) next.emoteUrls = emoteUrlsOf(patch.emoteSet ?? null);
    state = next;
    syncBadge();
    for (const l of [...stateListeners]) l();
  };

  const syncBadge = () => {
    if (!mounted) return;
    if (badge && badge.total === state.unreadTotal && badge.allowed === context.allowed) return;
    badge = { total: state.unreadTotal, allowed: context.allowed };
    setUnreadBadge(context.allowed ? state.unreadTotal : 0).catch(() => {});
  };

  // Sends a request whose answer applies only while the store is mounted and
  // chat has not been switched off since.
  async function read<T>(op: ChatOperation, variables?: Record<string, Json>): Promise<{ data: T } | { error: ChatError } | null> {
    const at = epoch;
    try {
      const data = await chatRequest<T>(op, variables);
      return mounted && at === epoch ? { data } : null;
    } catch (e) {
      return mounted && at === epoch ? { error: toChatError(e) } : null;
    }
  }

  type ConversationsReply = { chat: { conversations: Page<Conversation>; unreadTotal: number } };

  const apply = (changes: Change[]) => {
    let next = state;
    for (const change of changes) if (change) next = { ...next, ...change(next) };
    if (next !== state) set(next);
  };

  async function readConversations(): Promise<Change> {
    const r = await read<ConversationsReply>("ChatConversations", { filter: "ALL", first: CONVERSATION_PAGE });
    if (!r) return null;
    if ("error" in r) return () => ({ loadError: r.error });
    const page = r.data.chat.conversations;
    return () => {
      cursor = page.page_info.end_cursor ?? null;
      return {
        conversations: page.items.filter(listable),
        conversationsHasMore: page.page_info.has_next_page,
        unreadTotal: r.data.chat.unreadTotal,
        loadError: null,
      };
    };
  }
  const refreshConversations = async () => apply([await readConversations()]);

  async function loadMoreConversations(): Promise<void> {
    if (!state.conversationsHasMore || cursor === null) return;
    const r = await read<ConversationsReply>("ChatConversations", { filter: "ALL", first: CONVERSATION_PAGE, after: cursor });
    if (!r) return;
    if ("error" in r) return set({ loadError: r.error });
    const page = r.data.chat.conversations;
    const known = new Set(state.conversations.map((c) => c.id));
    cursor = page.page_info.end_cursor ?? null;
    set({
      conversations: [...state.conversations, ...page.items.filter((c) => listable(c) && !known.has(c.id))],
      conversationsHasMore: page.page_info.has_next_page,
      unreadTotal: r.data.chat.unreadTotal,
    });
  }

  async function readUnread(): Promise<Change> {
    const r = await read<{ chat: { unreadTotal: number } }>("ChatUnreadTotal");
    return r && "data" in r ? () => ({ unreadTotal: r.data.chat.unreadTotal }) : null;
  }
  const refreshUnread = async () => apply([await readUnread()]);

  async function readFriends(): Promise<Change> {
    const r = await read<{ social: { friendsPresence: Friend[] } }>("SocialFriendsPresence");
    if (!r) return null;
    if ("error" in r) return () => ({ loadError: r.error, friendsError: r.error });
    return () => ({ friends: r.data.social.friendsPresence ?? [], friendsError: null });
  }
  const refreshFriends = async () => apply([await readFriends()]);

  type RequestsReply = { social: { requests: Page<FriendRequest> } };

  async function readRequests(): Promise<Change> {
    const [incoming, outgoing] = await Promise.all([
      read<RequestsReply>("SocialFriendRequests", { direction: "INCOMING", first: REQUEST_PAGE }),
      read<RequestsReply>("SocialFriendRequests", { direction: "OUTGOING", first: REQUEST_PAGE }),
    ]);
    if (!incoming || !outgoing) return null;
    // Both or neither: a half answer would show a wrong pair of lists.
    if ("error" in incoming) return () => ({ loadError: incoming.error, friendsError: incoming.error });
    if ("error" in outgoing) return () => ({ loadError: outgoing.error, friendsError: outgoing.error });
    return () => ({ incoming: incoming.data.social.requests.items, outgoing: outgoing.data.social.requests.items });
  }
  const refreshRequests = async () => apply([await readRequests()]);

  async function loadViewer(): Promise<void> {
    const r = await read<{ identity: { account: Viewer } }>("ChatViewer");
    if (r && "data" in r) set({ viewer: r.data.identity.account });
  }

  async function loadEmotes(): Promise<void> {
    lastEmoteLoad = clock.now();
    const r = await read<{ chat: { emotes: EmoteCatalogue } }>("ChatEmotes");
    if (r && "data" in r) set({ emoteSet: r.data.chat.emotes });
  }

  async function loadAll(): Promise<void> {
    await Promise.all([loadViewer(), refreshConversations(), refreshFriends(), refreshRequests(), loadEmotes()]);
  }

  // One conversation read again: it replaces the listed one, or goes first.
  async function readOne(id: string): Promise<Change> {
    const r = await read<{ chat: { conversation: Conversation | null } }>("ChatConversation", { id });
    if (!r || !("data" in r) || !listable(r.data.chat.conversation)) return null;
    const c = r.data.chat.conversation;
    return (s) => {
      const at = s.conversations.findIndex((x) => x.id === c.id);
      return { conversations: at >= 0 ? s.conversations.map((x, i) => (i === at ? c : x)) : [c, ...s.conversations] };
    };
  }

  async function openTarget({ conversationId, userId }: ChatOpenTarget): Promise<void> {
    set({ openError: null });
    try {
      let id = conversationId || null;
      if (!id && userId) {
        const started = await chatRequest<{ chat: { startDirect: { id: string } } }>("ChatStartDirect", { user_id: userId });
        id = started.chat.startDirect.id;
      }
      if (!id || !mounted) return;
      set({ activeConversationId: id });
      if (state.conversations.some((c) => c.id === id)) return;
      const c = (await chatRequest<{ chat: { conversation: Conversation | null } }>("ChatConversation", { id })).chat.conversation;
      // It may have arrived through an event meanwhile.
      if (mounted && listable(c) && !state.conversations.some((x) => x.id === c.id)) set({ conversations: [c, ...state.conversations] });
    } catch (e) {
      if (mounted) set({ openError: toChatError(e) });
    }
  }

  // The presence of the friends named: one friend's own query for one, the
  // list of every friend's presence for more (one request either way). Only
  // the named friends change; failures are ignored.
  async function readPresence(ids: ReadonlySet<string>): Promise<Change> {
    let presences: Map<string, Presence | null | undefined>;
    if (ids.size === 1) {
      const [userId] = ids;
      const r = await read<{ social: { friendPresence: Presence } }>("SocialFriendPresence", { user_id: userId });
      if (!r || !("data" in r)) return null;
      presences = new Map([[userId, r.data.social.friendPresence]]);
    } else {
      const r = await read<{ social: { friendsPresence: Friend[] } }>("SocialFriendsPresence");
      if (!r || !("data" in r)) return null;
      presences = new Map();
      for (const f of r.data.social.friendsPresence ?? []) if (ids.has(f.user.user_id)) presences.set(f.user.user_id, f.presence);
    }
    return (s) => ({
      friends: s.friends.map((f) => (presences.has(f.user.user_id) ? { ...f, presence: presences.get(f.user.user_id) } : f)),
    });
  }

  // One batch's reads, sent together; their answers go in as one change, in
  // the order a read of each event would have left them: the lists first,
  // then single conversations and presence, the unread total last.
  async function readFold(fold: EventFold): Promise<void> {
    const at = epoch;
    const changes = await Promise.all([
      fold.conversationList ? readConversations() : null,
      fold.friends ? readFriends() : null,
      fold.requests ? readRequests() : null,
      ...[...fold.conversations].map(readOne),
      // A read of every friend brings their presence too.
      fold.presence.size > 0 && !fold.friends ? readPresence(fold.presence) : null,
      fold.unread ? readUnread() : null,
    ]);
    if (mounted && at === epoch) apply(changes);
  }

  // The events waiting for their batch, and the reads of batches whose
  // answers are not in yet: one batch's reads at a time, so an older answer
  // never lands over a newer one.
  let queued: ChatEvent[] = [];
  let cancelBatch: (() => void) | null = null;
  let pendingReads = emptyFold();
  let reading = false;

  async function readBatches(): Promise<void> {
    if (reading) return;
    reading = true;
    try {
      while (!foldIsEmpty(pendingReads) && mounted) {
        const fold = pendingReads;
        pendingReads = emptyFold();
        await readFold(fold);
      }
    } finally {
      reading = false;
    }
  }

  async function notice(id: string): Promise<void> {
    // Remembered before the first wait: a repeated event finds it.
    if (handledNotifications.has(id)) return;
    handledNotifications.add(id);
    const r = await read<{ notifications: { notification: ChatNotification | null } }>("ChatNotification", { id });
    if (!r || !("data" in r)) return;
    const n = r.data.notifications.notification;
    if (!n || n.read_at) return;
    const conversation = typeof n.data?.conversation_id === "string" ? n.data.conversation_id : null;
    // The user is reading that conversation.
    const reading = conversation === state.activeConversationId && context.view === "chat" && state.windowFocused;
    if (conversation !== null && reading) return;
    // A game with a session shows the notification itself.
    const attached = await isGameSessionAttached().then(
      (v) => v === true,
      () => false,
    );
    if (attached || !mounted) return;
    const body = n.body ? firstChars(stripEmoteTokens(n.body), NOTICE_BODY_LIMIT) : "";
    await notifyDesktop(n.title, body ? body : undefined);
  }

  function scheduleEmoteReload(): void {
    cancelEmoteReload?.();
    cancelEmoteReload = clock.after(EMOTE_QUIET_MS, () => {
      cancelEmoteReload = null;
      if (context.allowed) void loadEmotes();
    });
  }

  function onEvent(event: ChatEvent): void {
    queued.push(event);
    cancelBatch ??= clock.after(EVENT_BATCH_MS, takeBatch);
  }

  // The batch's events go to every subscriber, in order, within this one
  // task (the page draws them once); then the store's own reads.
  function takeBatch(): void {
    cancelBatch = null;
    const events = queued;
    queued = [];
    for (const event of events)
      for (const fn of [...subscribers]) {
        try {
          fn(event);
        } catch (e) {
          console.error("chat event subscriber failed", e);
        }
      }
    // A signed-out store stays empty.
    if (!context.allowed) return;
    for (const event of events) {
      foldEvent(pendingReads, event);
      if (event.kind === "EMOTES_CHANGED") scheduleEmoteReload();
      else if (
        event.kind === "NOTIFICATION_RECEIVED" &&
        chatNotificationKinds.includes(String(event.notification_kind)) &&
        event.notification_id != null
      )
        void notice(String(event.notification_id));
    }
    void readBatches();
  }

  function onFocus(focused: boolean): void {
    set({ windowFocused: focused });
    if (focused && context.allowed) {
      void refreshConversations();
      void refreshUnread();
    }
  }

  function setConnection(connection: ChatConnectionStatus): void {
    const wasConnected = state.connection.status === "connected";
    set({ connection });
    // After a reconnect, catch up on what was missed.
    if (context.allowed && connection.status === "connected" && !wasConnected) void loadAll();
  }

  function startRefresh(): void {
    stopRefresh?.();
    stopRefresh = clock.every(REFRESH_MS, () => {
      void refreshConversations();
      void refreshRequests();
    });
  }

  function setAllowed(allowed: boolean): void {
    if (allowed === context.allowed) return;
    context.allowed = allowed;
    if (allowed) {
      if (mounted) startRefresh();
      syncBadge();
      void loadAll();
      return;
    }
    epoch++;
    stopRefresh?.();
    stopRefresh = null;
    pendingReads = emptyFold();
    handledNotifications.clear();
    set({
      viewer: null,
      conversations: [],
      unreadTotal: 0,
      friends: [],
      incoming: [],
      outgoing: [],
      friendsError: null,
      emoteSet: null,
      activeConversationId: null,
    });
  }

  // Starts the listeners and the status read; returns the clean-up.
  function mount(): () => void {
    mounted = true;
    syncBadge();
    if (context.allowed) startRefresh();
    fetchChatConnectionStatus().then(
      (connection) => mounted && setConnection(connection),
      () => {},
    );
    const stops = [
      subscribeWhileMounted(() => onChatConnection(setConnection)),
      subscribeWhileMounted(() =>
        onChatOpen((target) => {
          context.setView("chat");
          void openTarget(target ?? {});
        }),
      ),
      subscribeWhileMounted(() => onChatEvent(onEvent)),
      subscribeWhileMounted(
        () => onFocusChanged(onFocus),
        (e) => console.warn("onFocusChanged failed", e),
      ),
    ];
    return () => {
      mounted = false;
      badge = null;
      stops.forEach((stop) => stop());
      cancelEmoteReload?.();
      cancelEmoteReload = null;
      cancelBatch?.();
      cancelBatch = null;
      queued = [];
      pendingReads = emptyFold();
      stopRefresh?.();
      stopRefresh = null;
    };
  }

  const actions: ChatActions = {
    setActiveConversationId: (id) => set({ activeConversationId: id }),
    openTarget,
    refreshConversations,
    loadMoreConversations,
    refreshFriends,
    refreshRequests,
    patchConversation(id, changes) {
      if (!state.conversations.some((c) => c.id === id)) return;
      set({ conversations: state.conversations.map((c) => (c.id === id ? { ...c, ...changes } : c)) });
    },
    subscribe(fn) {
      subscribers.add(fn);
      return () => void subscribers.delete(fn);
    },
    emoteImageFailed() {
      if (context.allowed && clock.now() - lastEmoteLoad >= EMOTE_RELOAD_AFTER_MS) void loadEmotes();
    },
  };

  return {
    getState: () => state,
    subscribeState(listener: () => void) {
      stateListeners.add(listener);
      return () => void stateListeners.delete(listener);
    },
    setView(view: View, setView: (view: View) => void) {
      context.view = view;
      context.setView = setView;
    },
    setAllowed,
    mount,
    actions,
  };
}

export type ChatStore = ReturnType<typeof createChatStore>;
