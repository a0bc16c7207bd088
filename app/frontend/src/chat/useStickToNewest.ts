// Keeps a message list at its newest end while the reader is there: through
// new messages and through the window shrinking or growing. A scroll the
// list made itself, or the engine clamping the offset after a resize, is
// not the reader leaving the bottom; only a scroll elsewhere is.
import { useCallback, useLayoutEffect, useRef, type RefObject } from "react";

export interface StickToNewest {
  // Moves the list to its end when the reader is there.
  follow: () => void;
  // The list's scroll handler.
  onScroll: () => void;
  // The reader asked for the end (a message was just sent).
  stick: () => void;
}

export function useStickToNewest(scroller: RefObject<HTMLElement | null>, nearPx: number): StickToNewest {
  const sticking = useRef(true);
  // The offset the list last moved itself to.
  const placed = useRef<number | null>(null);
  // The list's height when it was last placed or scrolled.
  const height = useRef<number | null>(null);

  const follow = useCallback(() => {
    const el = scroller.current;
    if (!el || !sticking.current) return;
    el.scrollTop = el.scrollHeight;
    placed.current = el.scrollTop;
    height.current = el.clientHeight;
  }, [scroller]);

  const onScroll = useCallback(() => {
    const el = scroller.current;
    if (!el) return;
    // The event of a move of our own may land after the next resize.
    if (placed.current !== null && Math.abs(el.scrollTop - placed.current) < 1) return;
    // A resize the observer has yet to report: the engine clamped the
    // offset, and the observer places the list next.
    if (sticking.current && height.current !== null && el.clientHeight !== height.current) return;
    placed.current = null;
    height.current = el.clientHeight;
    sticking.current = el.scrollHeight - el.scrollTop - el.clientHeight < nearPx;
  }, [scroller, nearPx]);

  const stick = useCallback(() => {
    sticking.current = true;
  }, []);

  // A resize moves no offset by itself, and one that grows the list clamps it.
  useLayoutEffect(() => {
    const el = scroller.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(follow);
    observer.observe(el);
    return () => observer.disconnect();
  }, [scroller, follow]);

  return { follow, onScroll, stick };
}
