// The band under the game's picture that holds the page's controls.
import type { ReactNode } from "react";

export function ActionStrip({ children }: { children: ReactNode }) {
  return (
    <div
      className="flex flex-wrap items-end gap-4 px-page py-4"
      style={{
        backgroundImage:
          "linear-gradient(90deg, hsl(var(--brand-blue) / 0.22) 0%, hsl(var(--brand) / 0.08) 50%, hsl(var(--header) / 0) 100%)",
      }}
    >
      {children}
    </div>
  );
}
