import type { ReactNode } from "react";
import { EmptyState } from "../../ui/emptyState";

export interface KpmEmptyStateProps {
  title: ReactNode;
  children?: ReactNode;
  action?: ReactNode;
}

export function KpmEmptyState({ title, children, action }: KpmEmptyStateProps) {
  return <EmptyState mark="white" title={title} description={children} action={action} />;
}
