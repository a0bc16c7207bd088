// Which of the given games run now: polled at once, then every 3 s, and at
// once when the back end says a started game ended; a new id list starts
// over. The set changes only when its members do.
import { useCallback, useEffect, useRef, useState } from "react";
import { onGameExited, launcherApi } from "../api/launcherApi";
import { subscribeWhileMounted } from "../api/bridge";
import type { GameExited } from "../api/types";
import { useClock } from "./clock";

export const RUNNING_POLL_MS = 3_000;

const noneRunning: ReadonlySet<string> = new Set();

const sameMembers = (a: ReadonlySet<string>, b: readonly string[]) => a.size === new Set(b).size && b.every((id) => a.has(id));

export function useRunningGames(
  gameIds: readonly string[],
  onExit?: (exit: GameExited) => void,
): { running: ReadonlySet<string>; recheck: () => Promise<void> } {
  const clock = useClock();
  const [running, setRunning] = useState<ReadonlySet<string>>(noneRunning);
  const key = gameIds.join("\n");
  const idsRef = useRef(gameIds);
  idsRef.current = gameIds;
  const onExitRef = useRef(onExit);
  onExitRef.current = onExit;

  const recheck = useCallback(async () => {
    const ids = [...idsRef.current];
    if (ids.length === 0) {
      setRunning((r) => (r.size === 0 ? r : noneRunning));
      return;
    }
    let answer: string[];
    try {
      answer = await launcherApi.runningGames(ids);
    } catch {
      // Polled every 3 s: the next poll tells.
      return;
    }
    // An answer for an id list that has since changed is stale.
    if (idsRef.current.join("\n") !== ids.join("\n")) return;
    setRunning((r) => (sameMembers(r, answer) ? r : new Set(answer)));
  }, []);

  useEffect(() => {
    void recheck();
    return clock.every(RUNNING_POLL_MS, () => void recheck());
  }, [key, clock, recheck]);

  // The poll alone would leave an ended game "running" for up to 3 s.
  useEffect(
    () =>
      subscribeWhileMounted(
        () =>
          onGameExited((exit) => {
            onExitRef.current?.(exit);
            void recheck();
          }),
        (e) => console.warn("listen game-exited failed", e),
      ),
    [recheck],
  );

  return { running, recheck };
}
