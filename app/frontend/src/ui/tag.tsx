import { forwardRef, type HTMLAttributes } from "react";
import { mergeClasses } from "./mergeClasses";

export type TagVariant = "info" | "attention" | "neutral" | "lilac" | "brand";

const tagVariants: Record<TagVariant, string> = {
  info: "border border-info/40 text-info",
  attention: "border border-attention/55 text-attention-text",
  neutral: "bg-chip text-text-secondary",
  lilac: "border border-lilac/40 text-lilac",
  brand: "border border-brand text-white",
};

export interface TagProps extends HTMLAttributes<HTMLSpanElement> {
  variant?: TagVariant;
}

// A pill label.
export const Tag = forwardRef<HTMLSpanElement, TagProps>(function Tag({ variant = "info", className, ...props }, ref) {
  return (
    <span
      ref={ref}
      className={mergeClasses(
        "inline-flex items-center gap-1.5 whitespace-nowrap rounded-full px-2.5 py-1 text-[12px] font-bold [&_svg]:size-3",
        tagVariants[variant],
        className,
      )}
      {...props}
    />
  );
});

// A small upper-case label in the information colour.
export const Badge = forwardRef<HTMLSpanElement, HTMLAttributes<HTMLSpanElement>>(function Badge({ className, ...props }, ref) {
  return (
    <span
      ref={ref}
      className={mergeClasses(
        "inline-flex items-center rounded-sm bg-info px-2 py-[3px] text-[11px] font-extrabold uppercase tracking-[0.14em] text-black",
        className,
      )}
      {...props}
    />
  );
});

// A round count on the brand colour.
export const CountBadge = forwardRef<HTMLSpanElement, HTMLAttributes<HTMLSpanElement>>(function CountBadge({ className, ...props }, ref) {
  return (
    <span
      ref={ref}
      className={mergeClasses(
        "inline-flex h-[18px] min-w-[18px] items-center justify-center rounded-full bg-brand px-[5px] text-[11px] font-extrabold text-white",
        className,
      )}
      {...props}
    />
  );
});
