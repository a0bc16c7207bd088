import { draws, graphemes } from "./graphemes";

// The graphemes of a word that draw something.
const letters = (word: string) => graphemes(word).filter(draws);

// Two letters for a tile or an avatar without a picture: the first of each
// of the first two words, or a lone word's first two, each a whole grapheme
// (an emoji family or a letter with its marks stays one).
export function initials(label: string | null | undefined): string {
  const words = (label ?? "")
    .split(/\s+/)
    .map(letters)
    .filter((w) => w.length > 0);
  if (words.length === 0) return "?";
  const picked = words.length === 1 ? words[0].slice(0, 2) : [words[0][0], words[1][0]];
  return picked.join("").toUpperCase();
}

// The first letter of each of the first two words; "?" without a word.
export function firstLetters(name: string): string {
  const words = name
    .split(/\s+/)
    .map(letters)
    .filter((w) => w.length > 0);
  return (
    words
      .slice(0, 2)
      .map((w) => w[0].toUpperCase())
      .join("") || "?"
  );
}

// The first two graphemes of a text, upper case.
export const firstTwo = (text: string): string => letters(text).slice(0, 2).join("").toUpperCase();
