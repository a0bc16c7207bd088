// Joins a friend's world: hands it to the running game or starts the game.
// Each friend's toasts share one id, so a new message replaces the last.
import { useCallback } from "react";
import { callsApi } from "./callsApi";
import { useMutation } from "../api/mutation";
import { showToast } from "../api/toasts";
import type { Friend } from "./chatTypes";
import { joinableInstanceId, userDisplayName } from "./presence";
import { errorText } from "../api/errorText";

const toastId = (friend: Friend) => `join-${friend.user.user_id}`;

export function useJoinInstance(): { join: (friend: Friend) => Promise<void>; joining: string | null } {
  const joinCall = useMutation(async (friend: Friend, instance: string) => {
    const name = userDisplayName(friend.user);
    const id = toastId(friend);
    showToast({ id, kind: "progress", message: `Joining ${name}…` });
    try {
      const answer = await callsApi.joinInstance(instance, name);
      const message = answer === "sent" ? `Joining ${name} in Tolmek…` : `Starting Tolmek to join ${name}…`;
      showToast({ id, kind: "ok", message });
    } catch (e) {
      showToast({ id, kind: "error", message: `Couldn't join ${name}: ${errorText(e)}` });
    }
  });
  const { run } = joinCall;
  const join = useCallback(
    async (friend: Friend) => {
      const instance = joinableInstanceId(friend.presence);
      if (!instance) {
        showToast({
          id: toastId(friend),
          kind: "error",
          message: `${userDisplayName(friend.user)} isn't in a world you can join right now.`,
        });
        return;
      }
      await run(friend, instance);
    },
    [run],
  );
  return { join, joining: joinCall.busy ? (joinCall.variables?.[0].user.user_id ?? null) : null };
}
