// Keyboard movement inside a menu: the arrow keys, Home and End step through
// its enabled items (wrapping at the ends). With `tab`, Tab and Shift+Tab do
// too, for a menu of items only; a menu that also holds fields leaves Tab
// to the page's order.
import type { KeyboardEvent } from "react";

export function menuKeyTarget(e: KeyboardEvent, menu: HTMLElement | null, { tab = true } = {}): HTMLElement | null {
  if (!menu) return null;
  const items = [...menu.querySelectorAll<HTMLElement>("[role=menuitem]:not(:disabled)")];
  if (items.length === 0) return null;
  const at = items.indexOf(document.activeElement as HTMLElement);
  const step = (by: number) => items[(at + by + items.length) % items.length];
  switch (e.key) {
    case "ArrowDown":
      return at < 0 ? items[0] : step(1);
    case "ArrowUp":
      return at < 0 ? items[items.length - 1] : step(-1);
    case "Home":
      return items[0];
    case "End":
      return items[items.length - 1];
    case "Tab":
      if (!tab || at < 0) return null;
      return e.shiftKey ? step(-1) : step(1);
    default:
      return null;
  }
}
