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

export interface CutText {
  // The innermost element holding the whole text was found.
  whole: boolean;
  // The element that cuts it draws an ellipsis (one line or a clamp).
  ellipsis: boolean;
  // The text runs past that element: it is cut.
  cut: boolean;
  // Where the cutting element ends, and the text of the nearest tooltip.
  right: number;
  tooltip: string | null;
  // The last character is drawn inside the cutting element.
  endShown: boolean;
}

// How a text too long for its room is cut: by which element, with an
// ellipsis or not, and whether its end stays in sight.
export async function cutText(within: Locator, text: string): Promise<CutText> {
  return within.evaluate((root, wanted) => {
    const none = { whole: false, ellipsis: false, cut: false, right: 0, tooltip: null, endShown: false };
    const holders = [...root.querySelectorAll("*")].filter(
      (el) => el.textContent === wanted && ![...el.children].some((c) => c.textContent === wanted),
    );
    if (holders.length === 0) return none;
    const el = holders[0];
    let clip: Element = el;
    for (let up: Element | null = el; up; up = up === root ? null : up.parentElement) {
      const style = getComputedStyle(up);
      if (style.overflowX !== "visible") {
        clip = up;
        break;
      }
    }
    const style = getComputedStyle(clip);
    const ellipsis = style.textOverflow === "ellipsis" || (style.webkitLineClamp !== "none" && style.webkitLineClamp !== "");
    const cut = clip.scrollWidth > clip.clientWidth + 1 || clip.scrollHeight > clip.clientHeight + 1;
    const box = clip.getBoundingClientRect();
    const texts: Text[] = [];
    const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) if ((n as Text).length > 0) texts.push(n as Text);
    const shown = (node: Text, at: number) => {
      const range = document.createRange();
      range.setStart(node, at);
      range.setEnd(node, Math.min(node.length, at + 1));
      const r = range.getBoundingClientRect();
      return r.width > 0 && r.left >= box.left - 1 && r.right <= box.right + 1 && r.top >= box.top - 1 && r.bottom <= box.bottom + 1;
    };
    const last = texts[texts.length - 1];
    return {
      whole: true,
      ellipsis,
      cut,
      right: box.right,
      tooltip: el.closest("[data-tooltip]")?.getAttribute("data-tooltip") ?? null,
      endShown: shown(last, last.length - 1),
    };
  }, text);
}
