// The "Friends" tab: requests, friends by presence, and sent requests.
import { useCallback, useLayoutEffect, useMemo, useRef, useState } from "react";
import { useWindowedRows } from "../ui/useWindowedRows";
import { useJoinInstance } from "./useJoinInstance";
import { Button } from "../ui/button";
import { ListUnread } from "./ListUnread";
import type { ChatError } from "./chatRequest";
import { AddFriendForm } from "./AddFriendForm";
import { useChat } from "./ChatProvider";
import type { Friend } from "./chatTypes";
import { FriendRow } from "./FriendRow";
import { FriendSection } from "./FriendSection";
import { IncomingRequestRow } from "./IncomingRequestRow";
import { useListScroller } from "./listScroller";
import { OutgoingRequestRow } from "./OutgoingRequestRow";
import { useConnectivity } from "../state/connectivity";
import { knownPresenceInfo, userDisplayName } from "./presence";
import { presenceStyle } from "./presenceStyle";

const sectionTitles = ["In a world", "Online", "In launcher", "Offline"];
// While the launcher is offline nobody's presence is known: one section,
// never collapsed, so the list stays in sight.
const UNKNOWN_TITLE = "Not known while you're offline";
// A friend's row before it was measured: a two-line row.
const FRIEND_ROW_ESTIMATE_PX = 50;

export function friendsByRank(friends: readonly Friend[], reachable = true): Friend[][] {
  const ranks: Friend[][] = [[], [], [], []];
  for (const f of friends) ranks[knownPresenceInfo(f.presence, reachable).rank].push(f);
  // One collator for the whole sort: the locale's order, numbers by their value ("Friend 2" before "Friend 10").
  const { compare } = new Intl.Collator(undefined, { numeric: true });
  const named = (list: Friend[]) => list.map((f) => ({ f, name: userDisplayName(f.user) }));
  return ranks.map((list) =>
    named(list)
      .sort((a, b) => compare(a.name, b.name))
      .map((x) => x.f),
  );
}

export function FriendsList() {
  const chat = useChat();
  const { join, joining } = useJoinInstance();
  const [adding, setAdding] = useState(false);
  const reachable = useConnectivity().online;
  const ranks = useMemo(() => friendsByRank(chat.friends, reachable), [chat.friends, reachable]);
  const scroller = useListScroller();
  const root = useRef<HTMLDivElement>(null);
  // Each section's rows are windowed on the column's scroll: when a section
  // above another grows or shrinks, the ones below read their place again.
  useLayoutEffect(() => {
    const el = root.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => scroller.current?.dispatchEvent(new Event("scroll")));
    observer.observe(el);
    return () => observer.disconnect();
  }, [scroller]);
  const { openTarget } = chat;
  const open = useCallback((f: Friend) => void openTarget({ userId: f.user.user_id }), [openTarget]);
  const joinFriend = useCallback((f: Friend) => void join(f), [join]);
  return (
    <div ref={root} className="flex flex-col gap-2">
      <div className="flex items-center justify-between px-3">
        <h3 className="type-section-label">Friends</h3>
        <Button size="xs" variant={adding ? "secondary" : "default"} aria-pressed={adding} onClick={() => setAdding((a) => !a)}>
          Add
        </Button>
      </div>
      {adding && <AddFriendForm onClose={() => setAdding(false)} />}
      {chat.incoming.length > 0 && (
        <FriendSection title={`Requests (${chat.incoming.length})`} tone="text-attention-text">
          {chat.incoming.map((r) => (
            <IncomingRequestRow key={r.id} request={r} />
          ))}
        </FriendSection>
      )}
      {ranks.map(
        (list, rank) =>
          list.length > 0 && (
            <FriendSection
              key={reachable ? rank : "unknown"}
              title={`${reachable ? sectionTitles[rank] : UNKNOWN_TITLE} (${list.length})`}
              tone={rank === 2 ? "text-text-label" : presenceStyle(rank).tone}
              collapsible={reachable && rank === 3}
            >
              <FriendRows friends={list} joining={joining} onOpen={open} onJoin={joinFriend} />
            </FriendSection>
          ),
      )}
      {chat.friends.length === 0 && chat.friendsError ? (
        <FriendsUnread error={chat.friendsError} onRetry={() => Promise.all([chat.refreshFriends(), chat.refreshRequests()])} />
      ) : (
        chat.friends.length === 0 &&
        chat.incoming.length === 0 &&
        !adding && <p className="type-small px-3 py-2">No friends yet. Add someone by their Tolmek username.</p>
      )}
      {chat.outgoing.length > 0 && (
        <FriendSection title={`Sent requests (${chat.outgoing.length})`} collapsible>
          {chat.outgoing.map((r) => (
            <OutgoingRequestRow key={r.id} request={r} />
          ))}
        </FriendSection>
      )}
    </div>
  );
}

interface FriendRowsProps {
  friends: Friend[];
  joining: string | null | undefined;
  onOpen: (f: Friend) => void;
  onJoin: (f: Friend) => void;
}

// Only the friends in and near the column's view exist, however many there are.
function FriendRows({ friends, joining, onOpen, onJoin }: FriendRowsProps) {
  const scroller = useListScroller();
  const list = useRef<HTMLDivElement>(null);
  const keyOf = useCallback((i: number) => friends[i].user.user_id, [friends]);
  const rows = useWindowedRows({ count: friends.length, keyOf, estimate: FRIEND_ROW_ESTIMATE_PX, scroller, list });
  return (
    <div ref={list} style={{ paddingTop: rows.padTop, paddingBottom: rows.padBottom }}>
      {friends.slice(rows.start, rows.end).map((f, i) => (
        <div key={f.user.user_id} ref={rows.measure(rows.start + i)}>
          <FriendRow friend={f} joining={joining === f.user.user_id} onClick={() => onOpen(f)} onJoin={() => onJoin(f)} />
        </div>
      ))}
    </div>
  );
}

// The friends could not be read: saying there are none would be untrue.
function FriendsUnread({ error, onRetry }: { error: ChatError; onRetry: () => Promise<unknown> }) {
  return <ListUnread what="Couldn't read your friends." error={error} onRetry={onRetry} />;
}
