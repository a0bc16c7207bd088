import { Component, type ErrorInfo, type ReactNode } from "react";
import { Button } from "./button";
import { EmptyState } from "./emptyState";

interface Props {
  // The view's name, in the notice and the log.
  name: string;
  children?: ReactNode;
}

interface State {
  failed: boolean;
}

// One view's failure to render stays in that view: the title bar, the
// sidebar and the other views keep working, and the view can be shown again.
export class ViewErrorBoundary extends Component<Props, State> {
  state: State = { failed: false };

  static getDerivedStateFromError(): State {
    return { failed: true };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error(`the ${this.props.name} view failed to render`, error, info.componentStack);
  }

  render(): ReactNode {
    if (!this.state.failed) return this.props.children;
    return (
      <div className="p-6">
        <EmptyState
          role="alert"
          title={`The ${this.props.name} view ran into a problem`}
          description="The rest of the launcher still works. Show this view again, or pick another one from the sidebar."
          action={
            <Button variant="outline" onClick={() => this.setState({ failed: false })}>
              Show again
            </Button>
          }
        />
      </div>
    );
  }
}
