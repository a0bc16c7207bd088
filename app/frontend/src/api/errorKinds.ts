// The back end's words for the failures the page tells apart, as the command
// contract lists them (generated from the texts the back end formats), and
// the patterns made from them. A classifier reads its words from here only,
// so a re-worded back-end text reaches the page with the build.
import { errorKinds } from "./generated/contract";

export { errorKinds };

const escape = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

// A back-end text as a regular expression's source: its words literal, each
// `{}` the pattern given for that value in order (any text when none is).
export function textPattern(text: string, values: readonly string[] = []): string {
  return text
    .split("{}")
    .map((piece, i) => (i === 0 ? "" : (values[i - 1] ?? "[\\s\\S]*?")) + escape(piece))
    .join("");
}

// The words before a text's first value.
export const leadOf = (text: string): string => text.split("{}")[0];

// What stands between a failure's context and its cause.
export const contextSeparator = errorKinds.context.split("{}")[1];
