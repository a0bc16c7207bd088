// Names a local program, a project folder or the service chose, as the page
// shows them: characters that reorder text (bidirectional controls) and
// invisible characters with nothing to do where they stand are written as
// "[U+XXXX]", and the name is isolated from the text around it, so a file
// named with a right-to-left override cannot read as another program.
//
// Invisible characters that shape the text they sit in stay as written: a
// zero-width joiner or non-joiner between two visible characters (Persian
// words, Indic conjuncts, emoji sequences), a variation selector after a
// visible character, and the tag run of an emoji flag. At the start or the
// end of a name, doubled, or with nothing visible before them they are
// stray, and shown.
//
//   <ShownName text={identity.imageName} />   `${shownName(path)} is missing`

const bidiControl = /^[\u061C\u200E\u200F\u202A-\u202E\u2066-\u2069]$/u;
// Controls, format characters, separators, lone surrogates. The signs that
// Arabic and Syriac numbers are written with are format characters that draw.
const controlOrFormat = /^[\p{Cc}\p{Cf}\p{Zl}\p{Zp}\p{Cs}]$/u;
const drawnFormat = /^[\u0600-\u0605\u06DD\u070F\u0890\u0891\u08E2\u{110BD}\u{110CD}]$/u;
const fillers = new Set([0x034f, 0x115f, 0x1160, 0x17b4, 0x17b5, 0x3164, 0xffa0]);
const joiner = (c: number) => c === 0x200c || c === 0x200d;
const variationSelector = (c: number) =>
  (c >= 0x180b && c <= 0x180d) || c === 0x180f || (c >= 0xfe00 && c <= 0xfe0f) || (c >= 0xe0100 && c <= 0xe01ef);
const tag = (c: number) => c >= 0xe0020 && c <= 0xe007e;
const cancelTag = 0xe007f;
const pictograph = /^\p{Extended_Pictographic}$/u;
const space = /^\s$/u;

const escaped = (c: number) => `[U+${c.toString(16).toUpperCase().padStart(4, "0")}]`;

// Draws something of its own: not white space, not invisible.
function visible(ch: string): boolean {
  const c = ch.codePointAt(0)!;
  if (joiner(c) || variationSelector(c) || tag(c) || c === cancelTag || fillers.has(c)) return false;
  if (controlOrFormat.test(ch)) return drawnFormat.test(ch);
  return !space.test(ch);
}

function show(text: string): string {
  const chars = Array.from(text);
  let out = "";
  // Whether the last character written is visible, or belongs to a visible
  // character (its variation selector, its tags).
  let afterVisible = false;
  let afterSelector = false;
  for (let i = 0; i < chars.length; i++) {
    const ch = chars[i];
    const c = ch.codePointAt(0)!;
    if (bidiControl.test(ch)) {
      out += escaped(c);
      afterVisible = afterSelector = false;
    } else if (joiner(c)) {
      const next = chars[i + 1];
      const kept = afterVisible && next !== undefined && visible(next);
      out += kept ? ch : escaped(c);
      afterVisible = afterSelector = false;
    } else if (variationSelector(c)) {
      const kept: boolean = afterVisible && !afterSelector;
      out += kept ? ch : escaped(c);
      afterVisible = kept;
      afterSelector = kept;
    } else if (tag(c) && afterVisible && pictograph.test(chars[i - 1])) {
      // An emoji flag's tags: a run ended by the cancel tag, after the emoji.
      let end = i;
      while (end < chars.length && tag(chars[end].codePointAt(0)!)) end++;
      if (end < chars.length && chars[end].codePointAt(0) === cancelTag) {
        out += chars.slice(i, end + 1).join("");
        i = end;
        afterSelector = false;
      } else {
        out += escaped(c);
        afterVisible = afterSelector = false;
      }
    } else if (visible(ch)) {
      out += ch;
      afterVisible = true;
      afterSelector = false;
    } else if (space.test(ch) && !controlOrFormat.test(ch)) {
      out += ch;
      afterVisible = afterSelector = false;
    } else {
      out += escaped(c);
      afterVisible = afterSelector = false;
    }
  }
  return out;
}

export function shownName(text: string): string;
export function shownName(text: string | null | undefined): string | null;
export function shownName(text: string | null | undefined): string | null {
  return text == null ? null : show(text);
}

// A program's identity in an access prompt (its file, signer, client name):
// every invisible character is shown, joiners and selectors too, so that
// two programs never read alike.
const shownIdentityChar = (ch: string) => {
  const c = ch.codePointAt(0)!;
  return controlOrFormat.test(ch) || fillers.has(c) || variationSelector(c) ? escaped(c) : ch;
};

export function shownIdentity(text: string): string;
export function shownIdentity(text: string | null | undefined): string | null;
export function shownIdentity(text: string | null | undefined): string | null {
  return text == null ? null : Array.from(text, shownIdentityChar).join("");
}

export function ShownName({ text }: { text: string }) {
  return <bdi>{shownName(text)}</bdi>;
}
