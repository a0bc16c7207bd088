import { describe, expect, it } from "vitest";
import { shownIdentity, shownName } from "./shownName";

describe("shownName", () => {
  it.each([
    ["\u202ErotidE ytinU\u202C", "[U+202E]rotidE ytinU[U+202C]"],
    ["a\u2066b\u2069\u200Fc\u061C", "a[U+2066]b[U+2069][U+200F]c[U+061C]"],
    ["zero\u200Bwidth\uFEFF\u00AD", "zero[U+200B]width[U+FEFF][U+00AD]"],
    ["tab\tnew\nline\u0085", "tab[U+0009]new[U+000A]line[U+0085]"],
    ["tag\u{E0041}", "tag[U+E0041]"],
    ["filler\u3164", "filler[U+3164]"],
    ["Café Ünïcode שלום", "Café Ünïcode שלום"],
  ])("%j reads as %j", (name, shown) => {
    expect(shownName(name)).toBe(shown);
  });

  // Joiners, non-joiners and variation selectors that shape the text they
  // sit in are part of the name.
  it.each([
    ["a Persian word with a non-joiner", "دنیای\u200Cمن"],
    ["an emoji flag joined by a ZWJ", "Pride 🏳️\u200D🌈 World"],
    ["a Devanagari conjunct held half-formed", "क्\u200Dष"],
    ["a family emoji", "👩\u200D👩\u200D👧\u200D👦 Ada"],
    ["a skin-toned astronaut", "🧑🏽\u200D🚀"],
    ["a keycap", "#\uFE0F\u20E3"],
    ["a subdivision flag", "🏴\u{E0067}\u{E0062}\u{E0073}\u{E0063}\u{E0074}\u{E007F}"],
    ["an ideographic variant", "葛\u{E0100}飾"],
    ["a text-style emoji", "☺\uFE0E"],
  ])("keeps %s as written", (_, name) => {
    expect(shownName(name)).toBe(name);
  });

  // The same characters with nothing to join or to vary.
  it.each([
    ["\u200DAda", "[U+200D]Ada"],
    ["Ada\u200C", "Ada[U+200C]"],
    ["a\u200D\u200Db", "a[U+200D][U+200D]b"],
    ["a\u200C b", "a[U+200C] b"],
    ["\uFE0FAda", "[U+FE0F]Ada"],
    ["Ada \uFE0F", "Ada [U+FE0F]"],
    ["a\uFE0F\uFE0F", "a\uFE0F[U+FE0F]"],
    ["a\u200D\u202Eb", "a[U+200D][U+202E]b"],
    ["🏴\u{E0067}\u{E0062}", "🏴[U+E0067][U+E0062]"],
    ["\uD83Dx", "[U+D83D]x"],
  ])("%j reads as %j", (name, shown) => {
    expect(shownName(name)).toBe(shown);
  });

  it("passes null through", () => {
    expect(shownName(null)).toBeNull();
  });
});

// A program asking for access never reads like another: every invisible
// character of its identity shows, even one that a name as written keeps.
describe("shownIdentity", () => {
  it.each([
    ["Unity\u200CHub", "Unity[U+200C]Hub"],
    ["Tool\uFE0F.exe", "Tool[U+FE0F].exe"],
    ["\u202Eexe.tiu", "[U+202E]exe.tiu"],
    ["Café", "Café"],
  ])("%j reads as %j", (name, shown) => {
    expect(shownIdentity(name)).toBe(shown);
  });
});
