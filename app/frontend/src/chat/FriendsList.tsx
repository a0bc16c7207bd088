// The "Friends" tab: requests, friends by presence, and sent requests.
import { useState } from "react";
import { useJoinInstance } from "./useJoinInstance";
import { Button } from "../ui/button";
import { AddFriendForm } from "./AddFriendForm";
import { useChat } from "./ChatProvider";
import type { Friend } from "./chatTypes";
import { FriendRow } from "./FriendRow";
import { FriendSection } from "./FriendSection";
import { IncomingRequestRow } from "./IncomingRequestRow";
import { OutgoingRequestRow } from "./OutgoingRequestRow";
import { presenceInfo, userDisplayName } from "./presence";
import { presenceStyle } from "./presenceStyle";

const sectionTitles = ["In a world", "Online", "In launcher", "Offline"];

export function friendsByRank(friends: readonly Friend[]): Friend[][] {
  const ranks: Friend[][] = [[], [], [], []];
  for (const f of friends) ranks[presenceInfo(f.presence).rank].push(f);
  for (const list of ranks) list.sort((a, b) => userDisplayName(a.user).localeCompare(userDisplayName(b.user)));
  return ranks;
}

export function FriendsList() {
  const chat = useChat();
  const { join, joining } = useJoinInstance();
  const [adding, setAdding] = useState(false);
  const ranks = friendsByRank(chat.friends);
  return (
    <div className="flex flex-col gap-2">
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
              key={rank}
              title={`${sectionTitles[rank]} (${list.length})`}
              tone={rank === 2 ? "text-text-label" : presenceStyle(rank).tone}
              collapsible={rank === 3}
            >
              {list.map((f) => (
                <FriendRow
                  key={f.user.user_id}
                  friend={f}
                  joining={joining === f.user.user_id}
                  onClick={() => void chat.openTarget({ userId: f.user.user_id })}
                  onJoin={() => void join(f)}
                />
              ))}
            </FriendSection>
          ),
      )}
      {chat.friends.length === 0 && chat.incoming.length === 0 && !adding && (
        <p className="type-small px-3 py-2">No friends yet. Add someone by their Tolmek username.</p>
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
