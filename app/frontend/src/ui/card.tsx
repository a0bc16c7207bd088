import { createElement, forwardRef, type ElementType, type HTMLAttributes } from "react";
import { mergeClasses } from "./mergeClasses";

export interface CardProps extends HTMLAttributes<HTMLElement> {
  tone?: "panel" | "canvas";
  as?: ElementType;
}

export const Card = forwardRef<HTMLElement, CardProps>(function Card({ tone = "panel", as = "section", className, ...props }, ref) {
  return createElement(as, {
    ref,
    className: mergeClasses("rounded-lg border border-line-card", tone === "panel" ? "bg-panel" : "bg-canvas", className),
    ...props,
  });
});

export const CardHeader = forwardRef<HTMLDivElement, HTMLAttributes<HTMLDivElement>>(function CardHeader({ className, ...props }, ref) {
  return <div ref={ref} className={mergeClasses("flex items-center gap-3 px-5 pb-1 pt-4", className)} {...props} />;
});

export const CardTitle = forwardRef<HTMLHeadingElement, HTMLAttributes<HTMLHeadingElement>>(function CardTitle(
  { className, children, ...props },
  ref,
) {
  return (
    <h3
      ref={ref}
      className={mergeClasses("type-card-title min-w-0 flex-1 truncate", className)}
      data-tooltip={typeof children === "string" ? children : undefined}
      {...props}
    >
      {children}
    </h3>
  );
});

export const CardDescription = forwardRef<HTMLParagraphElement, HTMLAttributes<HTMLParagraphElement>>(function CardDescription(
  { className, ...props },
  ref,
) {
  return <p ref={ref} className={mergeClasses("type-small", className)} {...props} />;
});

export const CardContent = forwardRef<HTMLDivElement, HTMLAttributes<HTMLDivElement>>(function CardContent({ className, ...props }, ref) {
  return <div ref={ref} className={mergeClasses("px-5 py-4", className)} {...props} />;
});

export const CardRow = forwardRef<HTMLDivElement, HTMLAttributes<HTMLDivElement>>(function CardRow({ className, ...props }, ref) {
  return (
    <div
      ref={ref}
      className={mergeClasses("flex flex-wrap items-center gap-3 border-b border-line-hairline px-5 py-3.5 last:border-b-0", className)}
      {...props}
    />
  );
});

export interface SectionLabelProps extends HTMLAttributes<HTMLElement> {
  as?: ElementType;
}

export const SectionLabel = forwardRef<HTMLElement, SectionLabelProps>(function SectionLabel({ as = "h2", className, ...props }, ref) {
  return createElement(as, { ref, className: mergeClasses("type-section-label m-0", className), ...props });
});
