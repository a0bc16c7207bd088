import type { ReactNode } from "react";
import { mergeClasses } from "./mergeClasses";

export interface PageHeaderProps {
  title: ReactNode;
  actions?: ReactNode;
  tabs?: ReactNode;
  className?: string;
  children?: ReactNode;
}

// The header band of a view: title and actions, then extra content, then tabs.
export function PageHeader({ title, actions, tabs, className, children }: PageHeaderProps) {
  return (
    <header className={mergeClasses("border-b border-line-hairline bg-header px-8 pt-6", !tabs && "pb-6", className)}>
      <div className="flex items-center gap-4">
        <h1 className="type-page-title flex-1">{title}</h1>
        {actions && <div className="flex items-center gap-2">{actions}</div>}
      </div>
      {children}
      {tabs}
    </header>
  );
}
