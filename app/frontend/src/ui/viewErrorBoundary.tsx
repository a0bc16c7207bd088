import type { ReactNode } from "react";
import { Button } from "./button";
import { EmptyState } from "./emptyState";
import { RenderBoundary } from "./renderBoundary";

interface Props {
  // The view's name, in the notice and the log.
  name: string;
  children?: ReactNode;
}

// One view's failure to render stays in that view: the title bar, the
// sidebar and the other views keep working, and the view can be shown again.
export function ViewErrorBoundary({ name, children }: Props) {
  return (
    <RenderBoundary
      what={`the ${name} view`}
      fallback={(retry) => (
        <div className="p-6">
          <EmptyState
            role="alert"
            title={`The ${name} view ran into a problem`}
            description="The rest of the launcher still works. Show this view again, or pick another one from the sidebar."
            action={
              <Button variant="outline" onClick={retry}>
                Show again
              </Button>
            }
          />
        </div>
      )}
    >
      {children}
    </RenderBoundary>
  );
}
