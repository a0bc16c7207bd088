import { Info } from "lucide-react";
import { forwardRef, type HTMLAttributes, type ReactNode } from "react";
import { mergeClasses } from "./mergeClasses";

export type AlertVariant = "default" | "info" | "attention" | "destructive";

const variants: Record<AlertVariant, { box: string; icon: string }> = {
  default: { box: "border-line-strong bg-raised text-white", icon: "text-info" },
  info: { box: "border-info/30 bg-info/[0.08] text-info", icon: "text-info" },
  attention: { box: "border-attention/40 bg-attention/[0.12] text-attention-text", icon: "text-attention-text" },
  destructive: { box: "border-attention/40 bg-attention/[0.12] text-attention-text", icon: "text-attention-text" },
};

export interface AlertProps extends HTMLAttributes<HTMLDivElement> {
  variant?: AlertVariant;
  // The leading icon; the information icon when not given.
  icon?: ReactNode;
}

// A box with a leading icon and the content beside it, whatever its shape
// (plain text, elements or both).
export const Alert = forwardRef<HTMLDivElement, AlertProps>(function Alert(
  { variant = "default", icon, className, children, ...props },
  ref,
) {
  const v = variants[variant];
  return (
    <div
      ref={ref}
      role="alert"
      className={mergeClasses("relative flex w-full gap-2.5 rounded-md border px-3.5 py-2.5 text-[14px] font-semibold", v.box, className)}
      {...props}
    >
      <span data-part="alert-icon" className={mergeClasses("flex h-5 shrink-0 items-center [&>svg]:size-4", v.icon)}>
        {icon ?? <Info aria-hidden="true" />}
      </span>
      <div data-part="alert-content" className="min-w-0 flex-1 self-center">
        {children}
      </div>
    </div>
  );
});

export const AlertTitle = forwardRef<HTMLHeadingElement, HTMLAttributes<HTMLHeadingElement>>(function AlertTitle(
  { className, children, ...props },
  ref,
) {
  return (
    <h5 ref={ref} className={mergeClasses("mb-1 font-extrabold leading-none", className)} {...props}>
      {children}
    </h5>
  );
});

export const AlertDescription = forwardRef<HTMLDivElement, HTMLAttributes<HTMLDivElement>>(function AlertDescription(
  { className, ...props },
  ref,
) {
  return <div ref={ref} className={mergeClasses("text-[14px] font-medium [&_p]:leading-relaxed", className)} {...props} />;
});
