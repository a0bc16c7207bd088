// A titled group of rows in the friends tab; some can fold away.
import { ChevronDown, ChevronRight } from "lucide-react";
import { useState, type ReactNode } from "react";
import { mergeClasses } from "../ui/mergeClasses";

export interface FriendSectionProps {
  title: string;
  tone?: string;
  collapsible?: boolean;
  children: ReactNode;
}

export function FriendSection({ title, tone, collapsible = false, children }: FriendSectionProps) {
  const [open, setOpen] = useState(true);
  return (
    <section aria-label={title} className="flex flex-col">
      <button
        type="button"
        aria-expanded={collapsible ? open : undefined}
        onClick={() => collapsible && setOpen((o) => !o)}
        className={mergeClasses(
          "flex items-center gap-1 px-3 py-1.5 text-left text-[11px] font-extrabold uppercase tracking-[0.12em]",
          tone ?? "text-text-label",
        )}
      >
        {collapsible &&
          (open ? <ChevronDown className="size-3" aria-hidden="true" /> : <ChevronRight className="size-3" aria-hidden="true" />)}
        {title}
      </button>
      {open && children}
    </section>
  );
}
