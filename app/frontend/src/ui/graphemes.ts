// What a reader sees as one character: a letter with its marks, an emoji
// with its modifiers and joined parts, a flag. Names are cut and initialled
// by these, never inside one.
const segmenter = new Intl.Segmenter(undefined, { granularity: "grapheme" });

export function graphemes(text: string): string[] {
  return Array.from(segmenter.segment(text), (s) => s.segment);
}

// A grapheme that puts something on screen: more than white space, controls,
// format characters, selectors and fillers (or a broken surrogate).
const blankChar = /^[\s\p{Cc}\p{Cf}\p{Cs}\p{Zl}\p{Zp}]$/u;
const fillers = new Set([0x034f, 0x115f, 0x1160, 0x17b4, 0x17b5, 0x3164, 0xffa0]);
const selector = (c: number) => (c >= 0x180b && c <= 0x180f) || (c >= 0xfe00 && c <= 0xfe0f) || (c >= 0xe0100 && c <= 0xe01ef);
const blank = (ch: string) => {
  const c = ch.codePointAt(0)!;
  return blankChar.test(ch) || fillers.has(c) || selector(c);
};
export const draws = (grapheme: string): boolean => !Array.from(grapheme).every(blank);
