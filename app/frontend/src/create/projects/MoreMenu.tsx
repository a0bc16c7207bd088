import { MoreHorizontal } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { Button } from "../../ui/button";
import { mergeClasses } from "../../ui/mergeClasses";

export interface MoreItem {
  label: string;
  onSelect: () => void;
  disabled?: boolean;
  danger?: boolean;
}

// A small menu whose items act on mouse-down; it closes shortly after the
// button loses focus, so a press on an item still lands.
export function MoreMenu({ title, items }: { title: string; items: MoreItem[] }) {
  const [open, setOpen] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);
  return (
    <div className="relative">
      <Button
        variant="ghost"
        size="icon-sm"
        aria-label={title}
        title={title}
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
        onBlur={() => {
          timer.current = setTimeout(() => setOpen(false), 150);
        }}
      >
        <MoreHorizontal aria-hidden="true" />
      </Button>
      {open && (
        <div role="menu" className="absolute right-0 top-full z-20 mt-1 flex min-w-[180px] flex-col rounded-md border border-line-control bg-modal py-1 shadow-dialog">
          {items.map((item) => (
            <button
              key={item.label}
              type="button"
              role="menuitem"
              disabled={item.disabled}
              onMouseDown={(e) => {
                e.preventDefault();
                if (item.disabled) return;
                setOpen(false);
                item.onSelect();
              }}
              className={mergeClasses(
                "px-3 py-1.5 text-left text-[13px] hover:bg-raised disabled:opacity-50",
                item.danger ? "text-attention-text" : "text-white",
              )}
            >
              {item.label}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
