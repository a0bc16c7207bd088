// Names, ids, paths and descriptions from a repository, a project folder or
// the service can be of any length: on screen they end where their room
// does, with an ellipsis, and stay whole in the page (for screen readers)
// and in their tooltip.
import type { ReactNode } from "react";
import { mergeClasses } from "./mergeClasses";
import { shownName } from "./shownName";

interface FittedTextProps {
  // The whole text, for the tooltip.
  text: string;
  className?: string;
  // What is drawn, when it is not the text itself (an isolated name).
  children?: ReactNode;
}

export function OneLine({ text, className, children }: FittedTextProps) {
  return (
    <span className={mergeClasses("block min-w-0 truncate", className)} data-tooltip={text}>
      {children ?? text}
    </span>
  );
}

// Up to two lines, broken anywhere when a word is longer than the line.
export function TwoLines({ text, className, children }: FittedTextProps) {
  return (
    <span className={mergeClasses("line-clamp-2 min-w-0 [overflow-wrap:anywhere]", className)} data-tooltip={text}>
      {children ?? text}
    </span>
  );
}

// A path on one line. Its last part (the project's own folder, the file)
// stays whole while the folders before it give way, cut with an ellipsis:
// the end is what tells two projects apart.
export function PathLine({ path, className }: { path: string; className?: string }) {
  const shown = shownName(path);
  const cut = Math.max(shown.lastIndexOf("/"), shown.lastIndexOf("\\")) + 1;
  const head = shown.slice(0, cut);
  const tail = shown.slice(cut);
  return (
    <span className={mergeClasses("flex min-w-0", className)} data-tooltip={shown}>
      <bdi dir="ltr" className="flex min-w-0 max-w-full">
        {head && <span className="min-w-0 truncate">{head}</span>}
        {tail && <span className="min-w-0 max-w-full shrink-0 truncate">{tail}</span>}
      </bdi>
    </span>
  );
}
