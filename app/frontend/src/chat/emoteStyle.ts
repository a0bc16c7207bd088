// An emote's address and animation as CSS. The address is service data
// going into a style: only http(s) addresses are used, always as a quoted
// string with its quotes, backslashes and line breaks escaped.
import type { SpriteLayout } from "./emotes";

export function cssUrl(address: string | null | undefined): string | null {
  if (!address) return null;
  let parsed: URL;
  try {
    parsed = new URL(address);
  } catch {
    return null;
  }
  if (parsed.protocol !== "http:" && parsed.protocol !== "https:") return null;
  const escaped = address.replace(/[\\"\n\r\f]/g, (c) =>
    c === "\\" ? "\\\\" : c === '"' ? '\\"' : c === "\n" ? "\\a " : c === "\r" ? "\\d " : "\\c ",
  );
  return `url("${escaped}")`;
}

// Built only from digits and numbers, so it can never leave the rule.
export const keyframesName = (emoteId: string, layout: SpriteLayout): string =>
  `emote-${emoteId.replace(/[^0-9]/g, "") || "0"}-${layout.columns}x${layout.rows}-${layout.framesShown}`;

export function keyframesRule(name: string, layout: SpriteLayout): string {
  const { columns, rows, framesShown } = layout;
  const axis = (n: number, count: number) => (count > 1 ? (n / (count - 1)) * 100 : 0);
  let steps = "";
  for (let i = 0; i < framesShown; i++) {
    const at = ((i / framesShown) * 100).toFixed(4);
    steps += `${at}%{background-position:${axis(i % columns, columns)}% ${axis(Math.floor(i / columns), rows)}%}`;
  }
  return `@keyframes ${name}{${steps}}`;
}

// One shared rule per emote and layout, added to the document once.
const installed = new Set<string>();

export function ensureKeyframes(name: string, layout: SpriteLayout): void {
  if (installed.has(name) || typeof document === "undefined") return;
  installed.add(name);
  const style = document.createElement("style");
  style.dataset.emoteKeyframes = name;
  style.textContent = keyframesRule(name, layout);
  document.head.appendChild(style);
}
