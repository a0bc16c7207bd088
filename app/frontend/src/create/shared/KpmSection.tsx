import type { ReactNode } from "react";
import { Card } from "../../ui/card";

export interface KpmSectionProps {
  title?: ReactNode;
  actions?: ReactNode;
  children?: ReactNode;
}

export function KpmSection({ title, actions, children }: KpmSectionProps) {
  return (
    <Card className="flex flex-col gap-3 px-5 py-4">
      {(title || actions) && (
        <div className="flex items-center gap-3">
          {title && <h3 className="type-card-title flex-1">{title}</h3>}
          {actions && <div className="ml-auto flex items-center gap-2">{actions}</div>}
        </div>
      )}
      {children}
    </Card>
  );
}
