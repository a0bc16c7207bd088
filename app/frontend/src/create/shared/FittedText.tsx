// Names, ids and descriptions from a repository or a project folder can be
// of any length: on screen they end where their room does, with an
// ellipsis, and stay whole in the page (for screen readers) and in their
// tooltip.
import type { ReactNode } from "react";
import { mergeClasses } from "../../ui/mergeClasses";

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
