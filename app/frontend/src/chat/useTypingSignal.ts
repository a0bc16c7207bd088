import { useCallback, useEffect, useRef } from "react";
import type { Clock } from "../state/clock";
import { chatRequest } from "./chatRequest";

export const TYPING_EVERY_MS = 3_000;

// Tells the others the user is typing, at most every few seconds, and that
// they stopped: on an empty draft, on sending, and on leaving.
export function useTypingSignal(id: string, clock: Clock) {
  const active = useRef(false);
  const sentAt = useRef(0);
  const say = useCallback((typing: boolean) => void chatRequest("ChatSetTyping", { conversation_id: id, typing }).catch(() => {}), [id]);
  useEffect(
    () => () => {
      if (!active.current) return;
      active.current = false;
      say(false);
    },
    [say],
  );
  const stopTyping = useCallback(() => {
    if (!active.current) return;
    active.current = false;
    sentAt.current = 0;
    say(false);
  }, [say]);
  const draftChanged = useCallback(
    (draft: string) => {
      if (draft.trim() === "") return stopTyping();
      const now = clock.now();
      if (now - sentAt.current < TYPING_EVERY_MS) return;
      sentAt.current = now;
      active.current = true;
      say(true);
    },
    [clock, say, stopTyping],
  );
  return { draftChanged, stopTyping };
}
