// Tab and Shift+Tab go round the page's own controls. Past the last one the
// engine would hand the focus out of the page, to the window itself, where
// nothing shows it: a stop the user cannot see.
import { useEffect } from "react";

const candidates =
  "a[href], button:not(:disabled), input:not(:disabled):not([type=hidden]), select:not(:disabled), textarea:not(:disabled), [tabindex]";

function tabbable(root: ParentNode): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(candidates)].filter(
    (e) => e.tabIndex >= 0 && !e.closest("[inert], [aria-hidden=true]") && e.getClientRects().length > 0,
  );
}

export function useTabCycle(): void {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      // Modal layers keep their own focus inside them.
      if (e.key !== "Tab" || e.defaultPrevented || e.altKey || e.ctrlKey || e.metaKey) return;
      if (document.activeElement?.closest("[aria-modal=true], [role=dialog], [role=alertdialog]")) return;
      const stops = tabbable(document);
      if (stops.length === 0) return;
      const active = document.activeElement;
      const at = stops.indexOf(active as HTMLElement);
      const fromNowhere = active === null || active === document.body;
      let next: HTMLElement | null = null;
      if (e.shiftKey && (at === 0 || fromNowhere)) next = stops[stops.length - 1];
      else if (!e.shiftKey && (at === stops.length - 1 || fromNowhere)) next = stops[0];
      if (!next) return;
      e.preventDefault();
      next.focus();
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, []);
}
