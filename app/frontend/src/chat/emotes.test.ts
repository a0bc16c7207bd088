import { describe, expect, it } from "vitest";
import type { Emote, EmoteCatalogue } from "./chatTypes";
import {
  emoteEntries,
  emoteGroups,
  expandShortcodes,
  isEmoteOnly,
  parseEmoteTokens,
  spriteLayout,
  stripEmoteTokens,
  suggestEmotes,
  type EmoteEntry,
} from "./emotes";

const wave: Emote = { id: "1", shortcode: "wave" };
const heart: Emote = { id: "2", shortcode: "heart" };
const cat: Emote = { id: "3", shortcode: "cat" };
const catalogue: EmoteCatalogue = {
  personal: [wave],
  published: [heart, wave],
  groups: [
    {
      group_id: "g1",
      group_name: "Cats",
      emotes: [
        { shortcode: "kitty", emote: cat },
        { shortcode: "Wave", emote: wave },
      ],
    },
    { group_id: "g2", group_name: "Empty", emotes: [] },
  ],
};

describe("emote tokens in a body", () => {
  it("parses text and tokens in order, resolving ids from the message's emotes", () => {
    expect(parseEmoteTokens("hi <:wave:1> and <:gone:99>!", [wave])).toEqual([
      { type: "text", text: "hi " },
      { type: "emote", shortcode: "wave", emote: wave },
      { type: "text", text: " and " },
      { type: "emote", shortcode: "gone" },
      { type: "text", text: "!" },
    ]);
    // Not tokens: a one-letter shortcode, a 21-digit id, a missing colon.
    expect(parseEmoteTokens("<:a:1><:ok:123456789012345678901><ok:1>", [wave])).toEqual([
      { type: "text", text: "<:a:1><:ok:123456789012345678901><ok:1>" },
    ]);
  });

  it.each([
    ["<:wave:1> <:heart:2>", true],
    ["<:wave:1>", true],
    ["  <:wave:1>\n<:wave:1> <:heart:2> ", true],
    ["<:wave:1><:wave:1><:wave:1><:wave:1>", false],
    ["<:wave:1> <:gone:9>", false],
    ["<:wave:1> hi", false],
    ["   ", false],
  ])("%j is emote-only: %s", (body, only) => {
    expect(isEmoteOnly(parseEmoteTokens(body, [wave, heart]))).toBe(only);
  });

  it("stripping shows each token as :shortcode:", () => {
    expect(stripEmoteTokens("hi <:wave:1><:heart:2>")).toBe("hi :wave::heart:");
  });
});

describe("the catalogue", () => {
  it("groups personal, published, then each group; empty groups are dropped", () => {
    const groups = emoteGroups(catalogue);
    expect(groups.map((g) => [g.key, g.label, g.entries.map((e) => `${e.shortcode}/${e.source}`)])).toEqual([
      ["personal", "Personal", ["wave/Personal"]],
      ["published", "Published", ["heart/Published", "wave/Published"]],
      ["group-g1", "Cats", ["kitty/Cats", "Wave/Cats"]],
    ]);
    expect(emoteEntries(catalogue)).toHaveLength(5);
    expect(emoteGroups(null)).toEqual([]);
  });

  it("suggests prefix matches first, then inner ones, one per emote and name, up to the limit", () => {
    const entries = emoteEntries(catalogue);
    expect(suggestEmotes(entries, "WA", 10).map((e) => `${e.shortcode}/${e.source}`)).toEqual(["wave/Personal"]);
    expect(suggestEmotes(entries, "t", 10).map((e) => e.shortcode)).toEqual(["heart", "kitty"]);
    expect(suggestEmotes(entries, "", 2).map((e) => e.shortcode)).toEqual(["wave", "heart"]);
  });
});

describe("expandShortcodes", () => {
  const entries = emoteEntries(catalogue);

  it("turns references outside tokens into tokens: chosen first, then the first catalogue entry", () => {
    const chosen = new Map<string, EmoteEntry>([["wave", { shortcode: "Wave", emote: wave, source: "Cats" }]]);
    expect(expandShortcodes(":WAVE: :kitty: :nope: a:heart: <:heart:2> 10:30:45", entries, chosen)).toBe(
      "<:Wave:1> <:kitty:3> :nope: a:heart: <:heart:2> 10:30:45",
    );
    expect(expandShortcodes(":heart::wave:", entries)).toBe("<:heart:2><:wave:1>");
  });

  it("a text that already holds 50 tokens gains none; one below gains exactly one", () => {
    const fifty = "<:wave:1>".repeat(50);
    expect(expandShortcodes(`${fifty} :heart:`, entries)).toBe(`${fifty} :heart:`);
    const fortyNine = "<:wave:1>".repeat(49);
    expect(expandShortcodes(`${fortyNine} :heart: :kitty:`, entries)).toBe(`${fortyNine} <:heart:2> :kitty:`);
  });
});

describe("spriteLayout", () => {
  it.each([
    [{}, { frames: 1, columns: 1, rows: 1, fps: 0, framesShown: 1 }],
    [
      { frames: 10, fps: 12 },
      { frames: 10, columns: 4, rows: 4, fps: 12, framesShown: 10 },
    ],
    [
      { frames: 10, fps: 12, columns: 3, rows: 2 },
      { frames: 10, columns: 3, rows: 2, fps: 12, framesShown: 6 },
    ],
    [
      { frames: 10, fps: 0 },
      { frames: 10, columns: 4, rows: 4, fps: 0, framesShown: 1 },
    ],
    [
      { frames: 0, fps: -1, columns: 0 },
      { frames: 1, columns: 1, rows: 1, fps: 0, framesShown: 1 },
    ],
  ])("%j", (emote, layout) => {
    expect(spriteLayout(emote)).toEqual(layout);
  });
});
