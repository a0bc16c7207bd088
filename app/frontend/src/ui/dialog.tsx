import * as DialogPrimitive from "@radix-ui/react-dialog";
import { X } from "lucide-react";
import { forwardRef, useEffect, useState, type ComponentPropsWithoutRef, type ElementRef, type HTMLAttributes } from "react";
import { mergeClasses } from "./mergeClasses";

// Radix gives the modal semantics and the focus trap; these are its parts in
// the launcher's look.
export const Dialog = DialogPrimitive.Root;
export const DialogPortal = DialogPrimitive.Portal;
export const DialogClose = DialogPrimitive.Close;

export const DialogOverlay = forwardRef<
  ElementRef<typeof DialogPrimitive.Overlay>,
  ComponentPropsWithoutRef<typeof DialogPrimitive.Overlay>
>(function DialogOverlay({ className, ...props }, ref) {
  return (
    <DialogPrimitive.Overlay
      ref={ref}
      className={mergeClasses("fixed inset-0 z-50 flex items-center justify-center bg-black/60 p-6", className)}
      {...props}
    />
  );
});

const strips = { brand: "before:bg-brand", info: "before:bg-info", attention: "before:bg-attention" } as const;

export interface DialogSurfaceProps extends ComponentPropsWithoutRef<typeof DialogPrimitive.Content> {
  strip?: keyof typeof strips;
}

// Our dialogs leave by being unmounted, which Radix does not answer with a
// return of the focus: the control that had it when the dialog opened gets
// it back, unless the focus has meanwhile gone somewhere on purpose.
function useFocusReturn(): void {
  const [opener] = useState(() => (typeof document === "undefined" ? null : (document.activeElement as HTMLElement | null)));
  useEffect(
    () => () => {
      if (!opener || opener === document.body) return;
      setTimeout(() => {
        const now = document.activeElement;
        if (opener.isConnected && (now === null || now === document.body)) opener.focus();
      }, 0);
    },
    [opener],
  );
}

export const DialogSurface = forwardRef<ElementRef<typeof DialogPrimitive.Content>, DialogSurfaceProps>(function DialogSurface(
  { strip, className, ...props },
  ref,
) {
  useFocusReturn();
  return (
    <DialogPrimitive.Content
      ref={ref}
      className={mergeClasses(
        "relative flex max-h-full w-full max-w-md flex-col overflow-hidden rounded-[10px] border border-line-control bg-modal text-white shadow-dialog focus:outline-none",
        strip && "before:absolute before:inset-x-0 before:top-0 before:h-1 before:content-['']",
        strip && strips[strip],
        className,
      )}
      {...props}
    />
  );
});

export interface DialogHeaderProps extends HTMLAttributes<HTMLDivElement> {
  onClose?: () => void;
  closeLabel?: string;
}

export const DialogHeader = forwardRef<HTMLDivElement, DialogHeaderProps>(function DialogHeader(
  { onClose, closeLabel = "Close", className, children, ...props },
  ref,
) {
  return (
    <div
      ref={ref}
      className={mergeClasses(
        "flex items-center gap-3 border-b border-line-card py-3 pl-[18px]",
        onClose ? "pr-2" : "pr-[18px]",
        className,
      )}
      {...props}
    >
      <div className="min-w-0 flex-1">{children}</div>
      {onClose && (
        <button
          type="button"
          aria-label={closeLabel}
          data-tooltip={closeLabel}
          onClick={onClose}
          className="inline-flex size-8 shrink-0 items-center justify-center rounded-sm text-text-secondary transition-colors hover:bg-white/[0.08] hover:text-white focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring focus-visible:ring-offset-2 focus-visible:ring-offset-canvas"
        >
          <X className="size-4" aria-hidden="true" />
        </button>
      )}
    </div>
  );
});

export interface DialogTitleProps extends ComponentPropsWithoutRef<typeof DialogPrimitive.Title> {
  size?: "alert" | "default";
}

export const DialogTitle = forwardRef<ElementRef<typeof DialogPrimitive.Title>, DialogTitleProps>(function DialogTitle(
  { size = "default", className, ...props },
  ref,
) {
  return (
    <DialogPrimitive.Title
      ref={ref}
      className={mergeClasses("font-extrabold leading-tight", size === "alert" ? "text-[17px]" : "text-[15px]", className)}
      {...props}
    />
  );
});

export const DialogDescription = forwardRef<
  ElementRef<typeof DialogPrimitive.Description>,
  ComponentPropsWithoutRef<typeof DialogPrimitive.Description>
>(function DialogDescription({ className, ...props }, ref) {
  return <DialogPrimitive.Description ref={ref} className={mergeClasses("text-text-secondary", className)} {...props} />;
});

export const DialogBody = forwardRef<HTMLDivElement, HTMLAttributes<HTMLDivElement>>(function DialogBody({ className, ...props }, ref) {
  return <div ref={ref} className={mergeClasses("flex flex-col gap-2.5 overflow-y-auto px-[18px] py-4", className)} {...props} />;
});

export interface DialogFooterProps extends HTMLAttributes<HTMLDivElement> {
  bare?: boolean;
}

export const DialogFooter = forwardRef<HTMLDivElement, DialogFooterProps>(function DialogFooter(
  { bare = false, className, ...props },
  ref,
) {
  return (
    <div
      ref={ref}
      className={mergeClasses(
        "flex items-center justify-end gap-2 px-[18px]",
        bare ? "pb-[18px]" : "border-t border-line-card py-3",
        className,
      )}
      {...props}
    />
  );
});
