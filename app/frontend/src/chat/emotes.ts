// Emotes inside message bodies: each stands as the token "<:shortcode:id>".
// Reading, writing and searching that format, and the catalogue's groups.
import type { Emote, EmoteCatalogue } from "./chatTypes";

export const EMOTE_TOKEN = /<:([A-Za-z0-9_]{2,32}):([0-9]{1,20})>/g;
// The composer puts at most this many tokens into one body.
export const MAX_EMOTE_TOKENS = 50;
const SHORTCODE_REFERENCE = /(?<![A-Za-z0-9_]):([A-Za-z0-9_]{2,32}):/g;

export type BodyPart = { type: "text"; text: string } | { type: "emote"; shortcode: string; emote?: Emote };

export interface EmoteEntry {
  shortcode: string;
  emote: Emote;
  source: string;
}

export interface EmoteGroup {
  key: string;
  label: string;
  entries: EmoteEntry[];
}

export const emoteToken = (shortcode: string, id: string) => `<:${shortcode}:${id}>`;

export function parseEmoteTokens(body: string, emotes: readonly Emote[] = []): BodyPart[] {
  const parts: BodyPart[] = [];
  let at = 0;
  for (const m of body.matchAll(EMOTE_TOKEN)) {
    if (m.index > at) parts.push({ type: "text", text: body.slice(at, m.index) });
    const emote = emotes.find((e) => e.id === m[2]);
    parts.push(emote ? { type: "emote", shortcode: m[1], emote } : { type: "emote", shortcode: m[1] });
    at = m.index + m[0].length;
  }
  if (at < body.length) parts.push({ type: "text", text: body.slice(at) });
  return parts;
}

// One to three resolved emotes with nothing but white space between them.
export function isEmoteOnly(parts: readonly BodyPart[]): boolean {
  let emotes = 0;
  for (const p of parts) {
    if (p.type === "text") {
      if (p.text.trim() !== "") return false;
    } else {
      if (!p.emote) return false;
      emotes++;
    }
  }
  return emotes >= 1 && emotes <= 3;
}

export const stripEmoteTokens = (body: string): string => body.replace(EMOTE_TOKEN, (_, shortcode: string) => `:${shortcode}:`);

export function emoteGroups(catalogue: EmoteCatalogue | null | undefined): EmoteGroup[] {
  if (!catalogue) return [];
  const own = (list: Emote[] | null | undefined, source: string) =>
    (list ?? []).map((emote) => ({ shortcode: emote.shortcode, emote, source }));
  const groups: EmoteGroup[] = [
    { key: "personal", label: "Personal", entries: own(catalogue.personal, "Personal") },
    { key: "published", label: "Published", entries: own(catalogue.published, "Published") },
    ...(catalogue.groups ?? []).map((g) => ({
      key: `group-${g.group_id}`,
      label: g.group_name,
      entries: (g.emotes ?? []).map((e) => ({ shortcode: e.shortcode, emote: e.emote, source: g.group_name })),
    })),
  ];
  return groups.filter((g) => g.entries.length > 0);
}

export const emoteEntries = (catalogue: EmoteCatalogue | null | undefined): EmoteEntry[] =>
  emoteGroups(catalogue).flatMap((g) => g.entries);

// Shortcodes that start with the query first, then those that hold it
// elsewhere, each in catalogue order; an emote under one name counts once.
export function suggestEmotes(entries: readonly EmoteEntry[], query: string, limit: number): EmoteEntry[] {
  const q = query.toLowerCase();
  const seen = new Set<string>();
  const starts: EmoteEntry[] = [];
  const inside: EmoteEntry[] = [];
  for (const e of entries) {
    const name = e.shortcode.toLowerCase();
    const key = `${e.emote.id}\n${name}`;
    if (seen.has(key)) continue;
    seen.add(key);
    if (name.startsWith(q)) starts.push(e);
    else if (name.includes(q)) inside.push(e);
  }
  return [...starts, ...inside].slice(0, Math.max(0, limit));
}

// Turns ":name:" references outside existing tokens into tokens: first the
// emotes the user picked, then the catalogue; at most 50 tokens in all.
export function expandShortcodes(
  text: string,
  entries: readonly EmoteEntry[],
  chosen: ReadonlyMap<string, EmoteEntry> = new Map(),
): string {
  const catalogue = new Map<string, EmoteEntry>();
  for (const e of entries) {
    const name = e.shortcode.toLowerCase();
    if (!catalogue.has(name)) catalogue.set(name, e);
  }
  const tokens = [...text.matchAll(EMOTE_TOKEN)];
  let count = tokens.length;
  const expand = (stretch: string) =>
    stretch.replace(SHORTCODE_REFERENCE, (reference, name: string) => {
      if (count >= MAX_EMOTE_TOKENS) return reference;
      const lower = name.toLowerCase();
      const entry = chosen.get(lower) ?? catalogue.get(lower);
      if (!entry) return reference;
      count++;
      return emoteToken(entry.shortcode, entry.emote.id);
    });
  let out = "";
  let at = 0;
  for (const m of tokens) {
    out += expand(text.slice(at, m.index)) + m[0];
    at = m.index + m[0].length;
  }
  return out + expand(text.slice(at));
}

export interface SpriteLayout {
  frames: number;
  columns: number;
  rows: number;
  fps: number;
  // Frames the animation steps through; 1 for a still image.
  framesShown: number;
}

export function spriteLayout(emote: Pick<Emote, "frames" | "fps" | "columns" | "rows">): SpriteLayout {
  const frames = Math.max(1, emote.frames ?? 1);
  const side = Math.ceil(Math.sqrt(frames));
  const columns = Math.max(1, emote.columns ?? side);
  const rows = Math.max(1, emote.rows ?? side);
  const fps = emote.fps != null && emote.fps > 0 ? emote.fps : 0;
  const framesShown = frames > 1 && fps > 0 ? Math.min(frames, columns * rows) : 1;
  return { frames, columns, rows, fps, framesShown };
}
