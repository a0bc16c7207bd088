import { describe, expect, it } from "vitest";
import { shownName } from "./shownName";

describe("shownName", () => {
  it.each([
    ["\u202ErotidE ytinU\u202C", "[U+202E]rotidE ytinU[U+202C]"],
    ["a\u2066b\u2069\u200Fc", "a[U+2066]b[U+2069][U+200F]c"],
    ["zero\u200Bwidth\uFEFF\u00AD", "zero[U+200B]width[U+FEFF][U+00AD]"],
    ["tab\tnew\nline\u0085", "tab[U+0009]new[U+000A]line[U+0085]"],
    ["tag\u{E0041}", "tag[U+E0041]"],
    ["Café Ünïcode שלום", "Café Ünïcode שלום"],
  ])("%j reads as %j", (name, shown) => {
    expect(shownName(name)).toBe(shown);
  });
  it("passes null through", () => {
    expect(shownName(null)).toBeNull();
  });
});
