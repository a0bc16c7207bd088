// The "chat" view: conversations, friends and groups on the left, the open
// conversation on the right (one column below 768 px).
import { CircleAlert, MessagesSquare } from "lucide-react";
import { useRef, useState } from "react";
import { useLauncher } from "../state/LauncherProvider";
import { Button } from "../ui/button";
import { EmptyState } from "../ui/emptyState";
import { mergeClasses } from "../ui/mergeClasses";
import { CountBadge } from "../ui/tag";
import { ChatBanner } from "./ChatBanner";
import { PartErrorBoundary } from "../ui/partErrorBoundary";
import { ChatConnectionBanner } from "./ChatConnectionBanner";
import { chatErrorText } from "./chatErrors";
import { useChat } from "./ChatProvider";
import { unreadCount } from "./conversationLists";
import { ConversationList } from "./ConversationList";
import { ConversationView } from "./ConversationView";
import { FriendsList } from "./FriendsList";
import { GroupsList } from "./GroupsList";
import { ListScrollerContext } from "./listScroller";
import { countText } from "./presenceStyle";

type Tab = "chats" | "friends" | "groups";

export function ChatView() {
  const { isAuthenticated, showSignIn } = useLauncher((l) => ({ isAuthenticated: l.isAuthenticated, showSignIn: l.showSignIn }));
  const chat = useChat();
  const [tab, setTab] = useState<Tab>("chats");
  const listColumn = useRef<HTMLElement>(null);
  if (!isAuthenticated)
    return (
      <div className="flex h-full items-center justify-center p-6">
        <EmptyState
          title="Sign in to chat with your friends"
          action={
            <Button size="sm" onClick={showSignIn}>
              Sign in
            </Button>
          }
        />
      </div>
    );

  const active = chat.conversations.find((c) => c.id === chat.activeConversationId) ?? null;
  const error = chat.openError ?? chat.loadError;
  const counts: Record<Tab, number> = {
    chats: unreadCount(chat.conversations),
    friends: chat.incoming.length,
    groups: unreadCount(chat.conversations, true),
  };
  const tabs: [Tab, string][] = [
    ["chats", "Chats"],
    ["friends", "Friends"],
    ["groups", "Groups"],
  ];

  return (
    <div className="flex h-full min-h-0 flex-col">
      <PartErrorBoundary name="chat banner">
        <ChatConnectionBanner />
      </PartErrorBoundary>
      {chat.connection.status === "connected" && error && (
        <ChatBanner tone="attention">
          <CircleAlert aria-hidden="true" />
          {chatErrorText(error)}
        </ChatBanner>
      )}
      <div className="flex min-h-0 flex-1">
        <aside
          ref={listColumn}
          aria-label="Messages"
          className={mergeClasses(
            // The friends tab windows its rows on this scroll: the browser moving it for them would fight the window.
            "min-h-0 w-full flex-col gap-3 overflow-y-auto border-r border-line-card p-3 [overflow-anchor:none] md:flex md:w-[300px] md:shrink-0 xl:w-[320px]",
            active ? "hidden" : "flex",
          )}
        >
          <h2 className="px-1 text-[18px] font-extrabold">Messages</h2>
          <div
            role="radiogroup"
            aria-label="Show chats, friends or groups"
            className="flex rounded-sm border border-line-control bg-control p-0.5"
          >
            {tabs.map(([id, label]) => (
              <button
                key={id}
                type="button"
                role="radio"
                aria-checked={tab === id}
                onClick={() => setTab(id)}
                className={mergeClasses(
                  "flex flex-1 items-center justify-center gap-1.5 rounded-[3px] px-2 py-1.5 text-[13px] font-bold text-text-muted hover:text-white",
                  tab === id && "bg-brand text-white",
                )}
              >
                {label}
                {counts[id] > 0 && <CountBadge>{countText(counts[id])}</CountBadge>}
              </button>
            ))}
          </div>
          <ListScrollerContext.Provider value={listColumn}>
            {tab === "chats" && <ConversationList />}
            {tab === "friends" && <FriendsList />}
            {tab === "groups" && <GroupsList />}
          </ListScrollerContext.Provider>
        </aside>
        <section className={mergeClasses("min-h-0 min-w-0 flex-1", active ? "flex flex-col" : "hidden md:flex md:flex-col")}>
          {active ? (
            <ConversationView key={active.id} conversation={active} onBack={() => chat.setActiveConversationId(null)} />
          ) : (
            <div className="flex flex-1 flex-col items-center justify-center gap-2 text-text-muted">
              <MessagesSquare className="size-8" aria-hidden="true" />
              Pick a conversation or a friend to start chatting.
            </div>
          )}
        </section>
      </div>
    </div>
  );
}
