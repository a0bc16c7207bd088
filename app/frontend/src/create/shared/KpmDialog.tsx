import { useEffect, useRef, type ReactNode } from "react";
import { Dialog, DialogOverlay, DialogPortal, DialogSurface, DialogTitle } from "../../ui/dialog";
import { mergeClasses } from "../../ui/mergeClasses";
import { X } from "lucide-react";

export interface KpmDialogProps {
  title: string;
  icon?: ReactNode;
  onClose: () => void;
  children?: ReactNode;
  footer?: ReactNode;
  wide?: boolean;
  // While busy, Escape, the overlay and the close button do nothing.
  busy?: boolean;
  strip?: "attention" | "info";
}

// The modal shell of every dialog of the creators' area.
export function KpmDialog({ title, icon, onClose, children, footer, wide = false, busy = false, strip }: KpmDialogProps) {
  const latest = useRef({ onClose, busy });
  latest.current = { onClose, busy };

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || latest.current.busy) return;
      latest.current.onClose();
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, []);

  return (
    <Dialog open>
      <DialogPortal>
        <DialogOverlay
          onMouseDown={(e) => {
            if (e.target === e.currentTarget && !latest.current.busy) latest.current.onClose();
          }}
        >
          <DialogSurface
            strip={strip}
            aria-describedby={undefined}
            className={mergeClasses("max-h-[640px] gap-3.5 p-5", wide ? "max-w-3xl" : "max-w-xl")}
            // The document listener and the overlay above decide.
            onEscapeKeyDown={(e) => e.preventDefault()}
            onPointerDownOutside={(e) => e.preventDefault()}
            onInteractOutside={(e) => e.preventDefault()}
          >
            <div className="flex items-center gap-2.5">
              {icon && <span className="shrink-0 text-text-secondary [&_svg]:size-5">{icon}</span>}
              <DialogTitle className="min-w-0 flex-1 truncate">{title}</DialogTitle>
              <button
                type="button"
                aria-label="Close"
                data-tooltip="Close"
                disabled={busy}
                onClick={onClose}
                className="inline-flex size-8 shrink-0 items-center justify-center rounded-sm text-text-secondary transition-colors hover:bg-white/[0.08] hover:text-white disabled:pointer-events-none disabled:opacity-50 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
              >
                <X className="size-4" aria-hidden="true" />
              </button>
            </div>
            <div className="flex min-h-0 flex-1 flex-col gap-3 overflow-y-auto">{children}</div>
            {footer && <div className="flex items-center justify-end gap-2">{footer}</div>}
          </DialogSurface>
        </DialogOverlay>
      </DialogPortal>
    </Dialog>
  );
}
