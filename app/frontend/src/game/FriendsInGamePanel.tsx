// Friends who are about, in-world first, with Join and Message.
import { Loader2 } from "lucide-react";
import { joinableInstanceId, presenceInfo, useChat, useJoinInstance, userDisplayName, type Friend } from "../chat";
import { useConnectivity } from "../state/connectivity";
import { useLauncher } from "../state/LauncherProvider";
import { Avatar } from "../ui/avatar";
import { Button } from "../ui/button";
import { Card, SectionLabel } from "../ui/card";

export const FRIENDS_LISTED = 5;

// Offline friends are left out; the sort keeps the list order within a rank.
export function friendsInGame(friends: readonly Friend[]): Friend[] {
  return friends
    .map((friend, at) => ({ friend, at, rank: presenceInfo(friend.presence).rank }))
    .filter((x) => x.rank < 3)
    .sort((a, b) => a.rank - b.rank || a.at - b.at)
    .slice(0, FRIENDS_LISTED)
    .map((x) => x.friend);
}

export function FriendsInGamePanel({ gameName }: { gameName: string }) {
  const { friends, openTarget } = useChat();
  const { setView } = useLauncher((l) => ({ setView: l.setView }));
  const { join, joining } = useJoinInstance();
  // Offline, what we last heard of friends is stale: none is shown as about.
  const online = useConnectivity().online;
  const listed = online ? friendsInGame(friends) : [];
  if (listed.length === 0) return null;
  return (
    <section aria-label={`Friends in ${gameName}`} className="flex flex-col gap-2">
      <div className="flex items-center justify-between">
        <SectionLabel>Friends in {gameName}</SectionLabel>
        <Button variant="link" size="xs" onClick={() => setView("chat")}>
          Friends &amp; Chat
        </Button>
      </div>
      <Card className="flex flex-col divide-y divide-line-card">
        {listed.map((friend) => {
          const name = userDisplayName(friend.user);
          const info = presenceInfo(friend.presence);
          const inWorld = info.rank === 0;
          const busy = joining === friend.user.user_id;
          return (
            <div key={friend.user.user_id} className="flex items-center gap-3 px-3 py-2">
              <Avatar size={32} src={friend.user.picture_url} initials={name} ring={inWorld} dot={inWorld ? undefined : "info"} />
              <div className="min-w-0 flex-1">
                <div className="truncate font-bold">{name}</div>
                <div className={inWorld ? "type-small text-lilac" : "type-small"}>{info.label}</div>
              </div>
              {joinableInstanceId(friend.presence) && (
                <Button
                  variant="outline-brand"
                  size="xs"
                  data-tooltip={`Join ${name} in ${gameName}`}
                  disabled={busy}
                  onClick={() => void join(friend)}
                >
                  {busy && <Loader2 className="animate-spin" aria-hidden="true" />}
                  Join
                </Button>
              )}
              <Button
                variant="secondary"
                size="xs"
                onClick={() => {
                  setView("chat");
                  void openTarget({ userId: friend.user.user_id });
                }}
              >
                Message
              </Button>
            </div>
          );
        })}
      </Card>
    </section>
  );
}
