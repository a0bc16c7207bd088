// The band under the game's picture that holds the page's controls. On the
// game page it sticks to the bottom of the scrolling column, so the main
// button stays in view however tall the download details above it grow.
import type { ReactNode } from "react";
import { mergeClasses } from "./mergeClasses";

export function ActionStrip({ children, sticky = false }: { children: ReactNode; sticky?: boolean }) {
  return (
    <div
      data-testid="action-strip"
      className={mergeClasses("flex flex-wrap items-end gap-4 px-page py-4", sticky && "sticky bottom-0 z-10 bg-header")}
      style={{
        backgroundImage:
          "linear-gradient(90deg, hsl(var(--brand-blue) / 0.22) 0%, hsl(var(--brand) / 0.08) 50%, hsl(var(--header) / 0) 100%)",
      }}
    >
      {children}
    </div>
  );
}
