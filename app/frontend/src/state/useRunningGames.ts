// Which of the given games run now: polled at once, then every 3 s, and at
// once when the back end says a started game ended; a new id list starts
// over. The set changes only when its members do.
//
// What the back end said meanwhile shows at once, without waiting for the
// next poll: a launch that spawned its game, and a game's exit when only one
// game was running (the exit does not name its game). A poll asked after
// such a word replaces it.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { onGameExited } from "./libraryApi";
import { subscribeWhileMounted } from "../api/bridge";
import { useQuery } from "../api/query";
import type { GameExited } from "../api/types";
import { useClock } from "./clock";
import { sharedQueries } from "./sharedQueries";

export const RUNNING_POLL_MS = 3_000;

const noneRunning: ReadonlySet<string> = new Set();

interface Word {
  id: string;
  running: boolean;
  // The count of words said before this one: polls asked at or after it know of it.
  at: number;
}

interface Polled {
  ids: string[];
  asked: number;
}

export function runningAfter(polled: readonly string[], asked: number, words: readonly Word[]): Set<string> {
  const out = new Set(polled);
  for (const w of words) {
    if (w.at < asked) continue;
    if (w.running) out.add(w.id);
    else out.delete(w.id);
  }
  return out;
}

export function useRunningGames(
  gameIds: readonly string[],
  onExit?: (exit: GameExited) => void,
): { running: ReadonlySet<string>; recheck: () => Promise<void>; launched: (gameId: string, since: number) => void; now: () => number } {
  const clock = useClock();
  const ids = [...gameIds];
  const said = useRef(0);
  // Kept in a ref as well: an exit can come before the launch's word rendered.
  const wordsRef = useRef<Word[]>([]);
  const [words, setWords] = useState<Word[]>([]);
  // A new id list is a new key: an answer for the old one is dropped.
  const query = useQuery<Polled>(sharedQueries.runningGames(ids, () => said.current));
  const polled = query.data;
  const polledRef = useRef(polled);
  polledRef.current = polled;
  const idsRef = useRef(ids);
  idsRef.current = ids;
  const shownNow = useCallback(
    (ws: readonly Word[]) =>
      [...runningAfter(polledRef.current?.ids ?? [], polledRef.current?.asked ?? 0, ws)].filter((id) => idsRef.current.includes(id)),
    [],
  );
  const members = useMemo(() => shownNow(words).sort().join("\n"), [shownNow, words, polled]); // eslint-disable-line react-hooks/exhaustive-deps
  const running = useMemo<ReadonlySet<string>>(() => (members === "" ? noneRunning : new Set(members.split("\n"))), [members]);
  const recheck = query.refresh;
  const key = ids.join("\n");
  useEffect(() => clock.every(RUNNING_POLL_MS, () => void recheck()), [key, clock, recheck]);
  const onExitRef = useRef(onExit);
  onExitRef.current = onExit;

  const say = useCallback((id: string, isRunning: boolean) => {
    const at = said.current++;
    const asked = polledRef.current?.asked ?? 0;
    wordsRef.current = [...wordsRef.current.filter((w) => w.at >= asked), { id, running: isRunning, at }];
    setWords(wordsRef.current);
  }, []);

  // A launch asked when `since` words had been said spawned its game; an exit
  // heard meanwhile came first and wins.
  const exitsSince = useRef<number[]>([]);
  const launched = useCallback(
    (gameId: string, since: number) => {
      if (exitsSince.current.some((at) => at >= since)) return;
      say(gameId, true);
    },
    [say],
  );
  const now = useCallback(() => said.current, []);

  // The poll alone would leave an ended game "running" for up to 3 s.
  useEffect(
    () =>
      subscribeWhileMounted(
        () =>
          onGameExited((exit) => {
            exitsSince.current = [...exitsSince.current.slice(-15), said.current];
            const shown = shownNow(wordsRef.current);
            if (shown.length === 1) say(shown[0], false);
            else said.current++;
            onExitRef.current?.(exit);
            void recheck();
          }),
        (e) => console.warn("listen game-exited failed", e),
      ),
    [recheck, say, shownNow],
  );

  return { running, recheck, launched, now };
}
