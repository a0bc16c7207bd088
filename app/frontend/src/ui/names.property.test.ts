// Names from every script and every kind of emoji sequence, with characters
// that reorder or hide text around them: what the page shows keeps each
// word as written, grapheme for grapheme, and escapes every character that
// could mislead.
import fc from "fast-check";
import { expect, it } from "vitest";
import { graphemes } from "./graphemes";
import { initials } from "./initials";
import { shownName } from "./shownName";

// Words as their writers write them, each starting with a letter or an emoji.
const words = [
  "Ada",
  "École",
  "e\u0301te\u0301", // marks that combine
  "Z\u0351\u0352\u0353a\u0354\u0355l\u0356\u0357g\u0358o",
  "Ελληνικά",
  "Кириллица",
  "Հայերեն",
  "שָׁלוֹם",
  "دنیای\u200Cمن", // a non-joiner inside a Persian word
  "می\u200Cخواهم",
  "السلام",
  "ܫܠܡܐ",
  "ދިވެހި",
  "नमस्ते",
  "क्\u200Dष", // a joiner holding a half form
  "ক্\u200Cষ",
  "ਪੰਜਾਬੀ",
  "ગુજરાતી",
  "தமிழ்",
  "తెలుగు",
  "ಕನ್ನಡ",
  "മലയാളം",
  "සිංහල",
  "ไทย",
  "ລາວ",
  "ខ្មែរ",
  "မြန်မာ",
  "བོད་",
  "ქართული",
  "አማርኛ",
  "ᏣᎳᎩ",
  "ᠮᠣᠩᠭᠣᠯ",
  "日本語",
  "葛\u{E0100}飾", // an ideographic variant
  "한국어",
  "中文",
  "ㄅㄆㄇ",
  "𝒜𝓁𝑒𝓍",
  "𓀀𓁐",
  "👩\u200D👩\u200D👧\u200D👦",
  "🏳️\u200D🌈",
  "🏳️\u200D⚧️",
  "👩🏾\u200D💻",
  "🧑🏽\u200D🚀",
  "👍🏻",
  "❤️",
  "☺\uFE0E",
  "#\uFE0F\u20E3",
  "🇫🇷",
  "🇯🇵🇰🇷",
  "🏴\u{E0067}\u{E0062}\u{E0073}\u{E0063}\u{E0074}\u{E007F}",
  "👁️\u200D🗨️",
];

// Characters that are never part of a name as written.
const bidi = ["\u061C", "\u200E", "\u200F", "\u202A", "\u202B", "\u202C", "\u202D", "\u202E", "\u2066", "\u2067", "\u2068", "\u2069"];
const hidden = ["\u200B", "\u2060", "\uFEFF", "\u00AD", "\u0000", "\t", "\n", "\u0085", "\u2028", "\u3164", "\u{E0041}"];
// Stray joiners and selectors, where they stand: doubled anywhere, or at the start.
const doubled = ["\u200D\u200D", "\u200C\u200D", "\u200D\u200C"];
const leading = ["\u200D", "\u200C", "\uFE0F", "\uFE0E", "\u{E0100}"];

const escape = (ch: string) => `[U+${ch.codePointAt(0)!.toString(16).toUpperCase().padStart(4, "0")}]`;
const escapeAll = (s: string) => Array.from(s, escape).join("");

type Piece = { text: string; shown: string; word: boolean };
const word = fc.constantFrom(...words).map((w): Piece => ({ text: w, shown: w, word: true }));
const stray = fc.constantFrom(...bidi, ...hidden, ...doubled).map((s): Piece => ({ text: s, shown: escapeAll(s), word: false }));
const gap = fc.constantFrom(" ", "-", "_", "·").map((s): Piece => ({ text: s, shown: s, word: false }));

const name = fc
  .record({
    start: fc.option(fc.constantFrom(...leading)),
    pieces: fc.array(fc.oneof({ weight: 3, arbitrary: word }, stray, gap), { minLength: 1, maxLength: 8 }),
    end: fc.option(fc.constantFrom("\u200D", "\u200C")),
  })
  .map(({ start, pieces, end }) => {
    const all: Piece[] = [
      ...(start ? [{ text: start, shown: escape(start), word: false }] : []),
      ...pieces,
      ...(end ? [{ text: end, shown: escape(end), word: false }] : []),
    ];
    return { text: all.map((p) => p.text).join(""), shown: all.map((p) => p.shown).join(""), words: all.filter((p) => p.word) };
  });

const runs = { seed: 150, numRuns: 300 };

it("shows each word as written, whole graphemes, and escapes every bidirectional control", () => {
  fc.assert(
    fc.property(name, ({ text, shown, words }) => {
      const out = shownName(text);
      expect(out).toBe(shown);
      for (const ch of bidi) expect(out.includes(ch)).toBe(false);
      // Each word's graphemes are graphemes of what is shown, in order.
      const drawn = graphemes(out);
      let from = 0;
      for (const w of words) {
        const own = graphemes(w.text);
        const at = drawn.findIndex((_, i) => i >= from && own.every((g, k) => drawn[i + k] === g));
        expect(at, `${w.text} whole in ${out}`).toBeGreaterThanOrEqual(0);
        from = at + own.length;
      }
    }),
    runs,
  );
});

it("escapes only by whole characters, whatever the text", () => {
  fc.assert(
    fc.property(fc.string({ unit: "binary", maxLength: 40 }), (text) => {
      const out = shownName(text);
      // Undo the escapes: the characters come back in order.
      const back = out.replace(/\[U\+([0-9A-F]{4,6})\]/g, (_, hex: string) => String.fromCodePoint(parseInt(hex, 16)));
      expect(back).toBe(text);
      expect(/[\u061C\u200E\u200F\u202A-\u202E\u2066-\u2069\p{Cc}\p{Cs}]/u.test(out)).toBe(false);
    }),
    runs,
  );
});

it("takes initials as whole graphemes of the name", () => {
  fc.assert(
    fc.property(name, ({ text }) => {
      const got = initials(text);
      expect(/\p{Cs}/u.test(got)).toBe(false);
      if (got === "?") return;
      const own = new Set(graphemes(text.toUpperCase()));
      for (const g of graphemes(got)) expect(own.has(g), `${g} of ${text}`).toBe(true);
    }),
    runs,
  );
});
