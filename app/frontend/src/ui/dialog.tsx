import * as DialogPrimitive from "@radix-ui/react-dialog";
import { X } from "lucide-react";
import {
  forwardRef,
  useCallback,
  useEffect,
  useLayoutEffect,
  useState,
  type ComponentPropsWithoutRef,
  type ElementRef,
  type HTMLAttributes,
} from "react";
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

// A dialog opens centred on its overlay and stays centred while it loads;
// once the user points into it, its top stays where it is: content that
// then grows (details, an error, a step) extends it downwards and scrolls
// inside it, so the control under the pointer does not move.
function useAnchoredTop(): (el: HTMLElement | null) => void {
  const [el, setEl] = useState<HTMLElement | null>(null);
  useLayoutEffect(() => {
    const overlay = el?.parentElement;
    if (!el || !overlay || typeof ResizeObserver === "undefined") return;
    let anchor: number | null = null;
    const place = () => {
      if (anchor === null) return;
      const style = getComputedStyle(overlay);
      const room = overlay.clientHeight - (parseFloat(style.paddingTop) || 0) - (parseFloat(style.paddingBottom) || 0);
      // A window made smaller still shows the whole dialog.
      const top = Math.max(0, Math.min(anchor, room - el.offsetHeight));
      el.style.alignSelf = "flex-start";
      el.style.marginTop = `${top}px`;
      el.style.maxHeight = `${room - top}px`;
    };
    const pin = () => {
      if (anchor !== null) return;
      const padTop = parseFloat(getComputedStyle(overlay).paddingTop) || 0;
      anchor = Math.max(0, el.getBoundingClientRect().top - overlay.getBoundingClientRect().top - padTop);
      place();
    };
    el.addEventListener("pointerdown", pin, true);
    const watch = new ResizeObserver(place);
    watch.observe(overlay);
    return () => {
      el.removeEventListener("pointerdown", pin, true);
      watch.disconnect();
    };
  }, [el]);
  return useCallback((node: HTMLElement | null) => setEl(node), []);
}

export const DialogSurface = forwardRef<ElementRef<typeof DialogPrimitive.Content>, DialogSurfaceProps>(function DialogSurface(
  { strip, className, ...props },
  ref,
) {
  useFocusReturn();
  const anchorRef = useAnchoredTop();
  const refs = useCallback(
    (node: HTMLDivElement | null) => {
      anchorRef(node);
      if (typeof ref === "function") ref(node);
      else if (ref) ref.current = node;
    },
    [ref, anchorRef],
  );
  return (
    <DialogPrimitive.Content
      ref={refs}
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
