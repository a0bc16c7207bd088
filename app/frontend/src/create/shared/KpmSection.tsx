import type { ReactNode } from "react";
import { Card } from "../../ui/card";

export interface KpmSectionProps {
  title?: ReactNode;
  // The title's heading level: 2 right under the Create page's title, 3
  // under a project's name.
  level?: 2 | 3;
  actions?: ReactNode;
  children?: ReactNode;
}

export function KpmSection({ title, level = 2, actions, children }: KpmSectionProps) {
  const Heading = level === 2 ? "h2" : "h3";
  return (
    <Card className="flex flex-col gap-3 px-5 py-4">
      {(title || actions) && (
        <div className="flex items-center gap-3">
          {title && (
            <Heading className="type-card-title min-w-0 flex-1 truncate" data-tooltip={typeof title === "string" ? title : undefined}>
              {title}
            </Heading>
          )}
          {actions && <div className="ml-auto flex items-center gap-2">{actions}</div>}
        </div>
      )}
      {children}
    </Card>
  );
}
