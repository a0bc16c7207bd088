import { Info } from "lucide-react";
import { forwardRef, type HTMLAttributes, type ReactNode } from "react";
import { mergeClasses } from "./mergeClasses";

export type AlertVariant = "default" | "info" | "attention" | "destructive";

const variants: Record<AlertVariant, string> = {
  default: "border-line-strong bg-raised text-white [&>svg]:text-info",
  info: "border-info/30 bg-info/[0.08] text-info [&>svg]:text-info",
  attention: "border-attention/40 bg-attention/[0.12] text-attention-text [&>svg]:text-attention-text",
  destructive: "border-attention/40 bg-attention/[0.12] text-attention-text [&>svg]:text-attention-text",
};

export interface AlertProps extends HTMLAttributes<HTMLDivElement> {
  variant?: AlertVariant;
  // The leading icon; the information icon when not given.
  icon?: ReactNode;
}

// A box with a leading icon; the content is indented past it.
export const Alert = forwardRef<HTMLDivElement, AlertProps>(function Alert(
  { variant = "default", icon, className, children, ...props },
  ref,
) {
  return (
    <div
      ref={ref}
      role="alert"
      className={mergeClasses(
        "relative w-full rounded-md border px-3.5 py-2.5 text-[14px] font-semibold",
        "[&>svg]:absolute [&>svg]:left-3.5 [&>svg]:top-3 [&>svg]:size-4 [&>svg~*]:pl-[26px]",
        variants[variant],
        className,
      )}
      {...props}
    >
      {icon ?? <Info aria-hidden="true" />}
      {children}
    </div>
  );
});

export const AlertTitle = forwardRef<HTMLHeadingElement, HTMLAttributes<HTMLHeadingElement>>(function AlertTitle(
  { className, ...props },
  ref,
) {
  return <h5 ref={ref} className={mergeClasses("mb-1 font-extrabold leading-none", className)} {...props} />;
});

export const AlertDescription = forwardRef<HTMLDivElement, HTMLAttributes<HTMLDivElement>>(function AlertDescription(
  { className, ...props },
  ref,
) {
  return <div ref={ref} className={mergeClasses("text-[14px] font-medium [&_p]:leading-relaxed", className)} {...props} />;
});
