// Names a local program, a project folder or the service chose, as the page
// shows them: characters that reorder or hide text (bidirectional controls,
// zero-width and other invisible formatting, control characters) are written
// as "[U+XXXX]", and the name is isolated from the text around it, so a file
// named with a right-to-left override cannot read as another program.
//
//   <ShownName text={identity.imageName} />   `${shownName(path)} is missing`

// Controls, format characters (bidirectional marks, overrides and isolates,
// zero-width characters, tags), separators and characters that draw nothing.
const controlOrFormat = /^[\p{Cc}\p{Cf}\p{Zl}\p{Zp}]$/u;
const drawsNothing = (c: number) =>
  c === 0x034f ||
  c === 0x115f ||
  c === 0x1160 ||
  c === 0x17b4 ||
  c === 0x17b5 ||
  c === 0x3164 ||
  c === 0xffa0 ||
  (c >= 0x180b && c <= 0x180f) ||
  (c >= 0xfe00 && c <= 0xfe0f) ||
  (c >= 0xe0100 && c <= 0xe01ef);

const shownChar = (ch: string) => {
  const c = ch.codePointAt(0)!;
  return controlOrFormat.test(ch) || drawsNothing(c) ? `[U+${c.toString(16).toUpperCase().padStart(4, "0")}]` : ch;
};

export function shownName(text: string): string;
export function shownName(text: string | null | undefined): string | null;
export function shownName(text: string | null | undefined): string | null {
  return text == null ? null : Array.from(text, shownChar).join("");
}

export function ShownName({ text }: { text: string }) {
  return <bdi>{shownName(text)}</bdi>;
}
