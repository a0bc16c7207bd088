// Which of the given games run now: polled at once, then every 3 s, and at
// once when the back end says a started game ended (a lone running game ends
// at the event itself); a new id list starts over. The set changes only when its members do.
import { useEffect, useMemo, useRef } from "react";
import { onGameExited, launcherApi } from "../api/launcherApi";
import { subscribeWhileMounted } from "../api/bridge";
import { useQuery } from "../api/query";
import type { GameExited } from "../api/types";
import { useClock } from "./clock";

export const RUNNING_POLL_MS = 3_000;

const noneRunning: ReadonlySet<string> = new Set();

export function useRunningGames(
  gameIds: readonly string[],
  onExit?: (exit: GameExited) => void,
): { running: ReadonlySet<string>; recheck: () => Promise<void> } {
  const clock = useClock();
  const ids = [...gameIds];
  // A new id list is a new key: an answer for the old one is dropped.
  const query = useQuery(["running-games", ...ids], async () => (ids.length === 0 ? [] : launcherApi.runningGames(ids)));
  // A failed poll keeps what was known: the next one tells.
  const members = [...(query.data ?? [])].sort().join("\n");
  const running = useMemo<ReadonlySet<string>>(() => (members === "" ? noneRunning : new Set(members.split("\n"))), [members]);
  const recheck = query.refresh;
  const setRunning = query.setData;
  const key = ids.join("\n");
  useEffect(() => clock.every(RUNNING_POLL_MS, () => void recheck()), [key, clock, recheck]);
  const onExitRef = useRef(onExit);
  onExitRef.current = onExit;

  // The poll alone would leave an ended game "running" for up to 3 s.
  useEffect(
    () =>
      subscribeWhileMounted(
        () =>
          onGameExited((exit) => {
            onExitRef.current?.(exit);
            // The event names no game, but with one running it can only be
            // that one: it ends on the page now, and the check that follows
            // puts it back if another process ended.
            setRunning((current) => (current && current.length === 1 ? [] : (current ?? [])));
            void recheck();
          }),
        (e) => console.warn("listen game-exited failed", e),
      ),
    [recheck, setRunning],
  );

  return { running, recheck };
}
