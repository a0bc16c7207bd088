import { useCallback, useEffect, useRef } from "react";
import type { Clock } from "../state/clock";

export const NOTICE_MS = 4_000;

// A notice that clears itself after a while; a new one replaces it.
export function useTimedNotice(clock: Clock, show: (text: string | null) => void) {
  const cancel = useRef<(() => void) | null>(null);
  useEffect(() => () => cancel.current?.(), []);
  return useCallback(
    (text: string) => {
      cancel.current?.();
      show(text);
      cancel.current = clock.after(NOTICE_MS, () => {
        cancel.current = null;
        show(null);
      });
    },
    [clock, show],
  );
}
