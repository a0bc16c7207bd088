// Joins a friend's world: hands it to the running game or starts the game.
// Each friend's toasts share one id, so a new message replaces the last.
import { useCallback, useState } from "react";
import { launcherApi } from "../api/launcherApi";
import { showToast } from "../api/toasts";
import type { Friend } from "./chatTypes";
import { joinableInstanceId, userDisplayName } from "./presence";
import { errorText } from "../state/launcherCore";

export function useJoinInstance(): { join: (friend: Friend) => Promise<void>; joining: string | null } {
  const [joining, setJoining] = useState<string | null>(null);
  const join = useCallback(async (friend: Friend) => {
    const name = userDisplayName(friend.user);
    const id = `join-${friend.user.user_id}`;
    const instance = joinableInstanceId(friend.presence);
    if (!instance) {
      showToast({ id, kind: "error", message: `${name} isn't in a world you can join right now.` });
      return;
    }
    setJoining(friend.user.user_id);
    showToast({ id, kind: "progress", message: `Joining ${name}…` });
    try {
      const answer = await launcherApi.joinInstance(instance, name);
      const message = answer === "sent" ? `Joining ${name} in Tolmek…` : `Starting Tolmek to join ${name}…`;
      showToast({ id, kind: "ok", message });
    } catch (e) {
      showToast({ id, kind: "error", message: `Couldn't join ${name}: ${errorText(e)}` });
    } finally {
      setJoining(null);
    }
  }, []);
  return { join, joining };
}
