import { MoreHorizontal } from "lucide-react";
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { Button } from "../../ui/button";
import { mergeClasses } from "../../ui/mergeClasses";
import { menuKeyTarget } from "../../ui/menuKeys";

export interface MoreItem {
  label: string;
  onSelect: () => void;
  disabled?: boolean;
  danger?: boolean;
}

// A small menu of actions. It closes on Escape, on a choice, and when the
// focus leaves both the button and the menu; the arrow keys and Tab move
// between its items.
export function MoreMenu({ title, items }: { title: string; items: MoreItem[] }) {
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const trigger = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);
  // Opened from the keyboard: the first item takes the focus.
  const focusFirst = useRef(false);

  useEffect(() => {
    if (!open || !focusFirst.current) return;
    focusFirst.current = false;
    menu.current?.querySelector<HTMLButtonElement>("[role=menuitem]:not(:disabled)")?.focus();
  }, [open]);

  const close = (refocus: boolean) => {
    setOpen(false);
    if (refocus) trigger.current?.focus();
  };

  const choose = (item: MoreItem) => {
    if (item.disabled) return;
    // The trigger holds the focus again before a dialog opens, so closing
    // that dialog returns there.
    close(true);
    item.onSelect();
  };

  const onMenuKey = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      close(true);
      return;
    }
    const target = menuKeyTarget(e, menu.current);
    if (target) {
      e.preventDefault();
      target.focus();
    }
  };

  return (
    <div
      ref={box}
      className="relative"
      onBlur={(e) => {
        if (!box.current?.contains(e.relatedTarget as Node | null)) setOpen(false);
      }}
    >
      <Button
        ref={trigger}
        variant="ghost"
        size="icon-sm"
        aria-label={title}
        data-tooltip={title}
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
        onKeyDown={(e) => {
          if (e.key === "ArrowDown" || ((e.key === "Enter" || e.key === " ") && !open)) {
            e.preventDefault();
            focusFirst.current = true;
            setOpen(true);
          } else if (e.key === "Escape" && open) {
            e.preventDefault();
            close(true);
          }
        }}
      >
        <MoreHorizontal aria-hidden="true" />
      </Button>
      {open && (
        // The items take the focus; their keys bubble up to the menu.
        // eslint-disable-next-line jsx-a11y/interactive-supports-focus
        <div
          ref={menu}
          role="menu"
          aria-label={title}
          onKeyDown={onMenuKey}
          // A press on the menu's own padding keeps the focus where it is.
          onMouseDown={(e) => e.preventDefault()}
          className="absolute right-0 top-full z-20 mt-1 flex max-h-[320px] min-w-[180px] max-w-[320px] flex-col overflow-y-auto rounded-md border border-line-control bg-modal py-1 shadow-dialog"
        >
          {items.map((item) => (
            <button
              key={item.label}
              type="button"
              role="menuitem"
              disabled={item.disabled}
              // A press keeps the focus in the menu until the click lands.
              onMouseDown={(e) => e.preventDefault()}
              onClick={() => choose(item)}
              className={mergeClasses(
                "px-3 py-1.5 text-left text-[13px] hover:bg-raised focus-visible:bg-raised focus-visible:outline-none disabled:opacity-50",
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
