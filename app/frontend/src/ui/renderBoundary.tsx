import { Component, type ErrorInfo, type ReactNode } from "react";

interface Props {
  // What failed, in the log ("the access prompt failed to render").
  what: string;
  // What stands in the failed part's place; `retry` draws the part again.
  fallback: (retry: () => void) => ReactNode;
  children?: ReactNode;
}

interface State {
  failed: boolean;
}

// A part that fails to render is replaced by its fallback alone, so the
// rest of the window keeps working, and can be drawn again.
export class RenderBoundary extends Component<Props, State> {
  state: State = { failed: false };

  static getDerivedStateFromError(): State {
    return { failed: true };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error(`${this.props.what} failed to render`, error, info.componentStack);
  }

  render(): ReactNode {
    if (!this.state.failed) return this.props.children;
    return this.props.fallback(() => this.setState({ failed: false }));
  }
}
