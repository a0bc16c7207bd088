// The sidebar is one Tab stop: the entry of the current view (or, while the
// focus is inside, the entry that has it), and the arrow keys, Home and End
// move between its entries. Tab from the selected game reaches its page next.
import { useLayoutEffect, useRef } from "react";

const entriesOf = (nav: HTMLElement) => [...nav.querySelectorAll<HTMLButtonElement>("button:not(:disabled)")];

function markStop(nav: HTMLElement) {
  const entries = entriesOf(nav);
  const inside = entries.find((e) => e === document.activeElement);
  const stop = inside ?? entries.find((e) => e.getAttribute("aria-current") === "page") ?? entries[0];
  for (const e of entries) e.tabIndex = e === stop ? 0 : -1;
}

export function useSidebarKeys() {
  const ref = useRef<HTMLElement>(null);
  // After every render: entries come and go with the library and the profile.
  useLayoutEffect(() => {
    if (ref.current) markStop(ref.current);
  });
  useLayoutEffect(() => {
    const nav = ref.current;
    if (!nav) return;
    // Leaving puts the stop back on the current view's entry.
    const again = () => setTimeout(() => ref.current && markStop(ref.current), 0);
    const onKey = (e: KeyboardEvent) => {
      if (e.altKey || e.ctrlKey || e.metaKey) return;
      const entries = entriesOf(nav);
      const at = entries.indexOf(document.activeElement as HTMLButtonElement);
      const to: Record<string, number> = { ArrowDown: at + 1, ArrowUp: at - 1, Home: 0, End: entries.length - 1 };
      if (at < 0 || !(e.key in to)) return;
      e.preventDefault();
      const target = entries[(to[e.key] + entries.length) % entries.length];
      target.tabIndex = 0;
      target.focus();
    };
    nav.addEventListener("focusin", again);
    nav.addEventListener("focusout", again);
    nav.addEventListener("keydown", onKey);
    return () => {
      nav.removeEventListener("focusin", again);
      nav.removeEventListener("focusout", again);
      nav.removeEventListener("keydown", onKey);
    };
  }, []);
  return ref;
}
