// What a reader sees as one character: a letter with its marks, an emoji
// with its modifiers and joined parts, a flag. Names are cut and initialled
// by these, never inside one.
const segmenter = new Intl.Segmenter(undefined, { granularity: "grapheme" });

export function graphemes(text: string): string[] {
  return Array.from(segmenter.segment(text), (s) => s.segment);
}

// A grapheme that puts something on screen: more than white space, controls,
// format characters, selectors and fillers (or a broken surrogate).
const blank = /^[\s\p{Cc}\p{Cf}\p{Cs}\p{Zl}\p{Zp}\uFE00-\uFE0F\u180B-\u180F\u{E0100}-\u{E01EF}\u034F\u115F\u1160\u17B4\u17B5\u3164\uFFA0]*$/u;
export const draws = (grapheme: string): boolean => !blank.test(grapheme);
