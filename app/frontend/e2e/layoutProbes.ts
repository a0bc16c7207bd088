// Layout probes the long-name tests share: where a text is drawn once its
// clipping ancestors have cut it, and which elements a user could scroll
// sideways.
import type { Locator, Page } from "@playwright/test";

export interface DrawnText {
  // The innermost element holding the whole text, and what of it is on screen.
  whole: boolean;
  left: number;
  right: number;
  top: number;
  bottom: number;
  // The text the nearest tooltip carries, if any.
  tooltip: string | null;
}

// The part of `text` that is drawn inside `within`: the innermost element
// whose text is `text`, cut by every ancestor that clips (overflow other
// than visible) up to and including `within`.
export async function drawnText(within: Locator, text: string): Promise<DrawnText> {
  return within.evaluate((root, wanted) => {
    const holders = [...root.querySelectorAll("*")].filter(
      (el) => el.textContent === wanted && ![...el.children].some((c) => c.textContent === wanted),
    );
    if (holders.length === 0) return { whole: false, left: 0, right: 0, top: 0, bottom: 0, tooltip: null };
    const el = holders[0];
    let { left, right, top, bottom } = el.getBoundingClientRect();
    for (let up: Element | null = el; up; up = up === root ? null : up.parentElement) {
      const style = getComputedStyle(up);
      if (style.overflowX === "visible" && style.overflowY === "visible") continue;
      const box = up.getBoundingClientRect();
      left = Math.max(left, box.left);
      right = Math.min(right, box.right);
      top = Math.max(top, box.top);
      bottom = Math.min(bottom, box.bottom);
    }
    return { whole: true, left, right, top, bottom, tooltip: el.closest("[data-tooltip]")?.getAttribute("data-tooltip") ?? null };
  }, text);
}

// Every element a user could scroll sideways, the document included, with
// how far: "tag.class scrollWidth>clientWidth".
export async function sidewaysScrollers(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const out: string[] = [];
    const doc = document.documentElement;
    if (doc.scrollWidth > doc.clientWidth + 1) out.push(`document ${doc.scrollWidth}>${doc.clientWidth}`);
    for (const el of document.body.querySelectorAll("*")) {
      const style = getComputedStyle(el);
      if (style.overflowX !== "auto" && style.overflowX !== "scroll") continue;
      if (el.scrollWidth > el.clientWidth + 1)
        out.push(`${el.tagName.toLowerCase()}[${el.getAttribute("data-testid") ?? el.className}] ${el.scrollWidth}>${el.clientWidth}`);
    }
    return out;
  });
}

type Box = { x: number; y: number; width: number; height: number };

// Whether two boxes share any area.
export function overlaps(a: DrawnText, b: Box): boolean {
  return a.left < b.x + b.width && b.x < a.right && a.top < b.y + b.height && b.y < a.bottom;
}
