import type { ReactNode } from "react";
import { Button } from "./button";
import { RenderBoundary } from "./renderBoundary";

interface Props {
  // What the part is, in the notice and the log ("access prompt").
  name: string;
  // A part drawn over the page says so in a card of its own at the bottom
  // of the window; a part of the frame says so in its place.
  floating?: boolean;
  children?: ReactNode;
}

// A part outside the views (a dialog, the title bar, a banner) that fails to
// render stays alone in its failure: the rest of the window keeps working,
// the notice names what failed, and the part can be shown again.
export function PartErrorBoundary({ name, floating, children }: Props) {
  return (
    <RenderBoundary
      what={`the ${name}`}
      fallback={(retry) => (
        <div
          role="alert"
          className={
            floating
              ? "fixed bottom-4 left-1/2 z-[160] flex w-[min(440px,calc(100vw-32px))] -translate-x-1/2 items-center gap-3 rounded-lg border border-attention/40 bg-raised px-4 py-3 text-[13px] text-white shadow-dialog"
              : "flex items-center gap-3 border-b border-attention/40 bg-attention/[0.12] px-4 py-2 text-[13px] text-white"
          }
        >
          <span className="min-w-0 flex-1">
            <b className="font-bold">The {name} ran into a problem.</b> The rest of the launcher still works.
          </span>
          <Button variant="outline" size="sm" onClick={retry}>
            Show again
          </Button>
        </div>
      )}
    >
      {children}
    </RenderBoundary>
  );
}
