import { CircleAlert } from "lucide-react";
import { forwardRef, type HTMLAttributes, type ReactNode } from "react";
import { firstLetters } from "./initials";
import { mergeClasses } from "./mergeClasses";

export interface MonoValueProps extends HTMLAttributes<HTMLSpanElement> {
  value?: string | null;
  fallback?: string;
}

// A path, id or version on one line, the whole value as its tooltip.
export const MonoValue = forwardRef<HTMLSpanElement, MonoValueProps>(function MonoValue(
  { value, fallback = "—", className, ...props },
  ref,
) {
  const shown = value ? value : fallback;
  return (
    <span
      ref={ref}
      data-tooltip={value || undefined}
      className={mergeClasses("type-mono block truncate text-text-muted", className)}
      {...props}
    >
      {shown}
    </span>
  );
});

export interface InlineErrorProps extends HTMLAttributes<HTMLDivElement> {
  mono?: boolean;
}

export const InlineError = forwardRef<HTMLDivElement, InlineErrorProps>(function InlineError(
  { mono = false, className, children, ...props },
  ref,
) {
  return (
    <div
      ref={ref}
      className={mergeClasses(
        "flex items-start gap-1.5 text-[12px] text-attention-text [overflow-wrap:anywhere]",
        mono && "font-mono",
        className,
      )}
      {...props}
    >
      <CircleAlert aria-hidden="true" className="mt-px size-3.5 shrink-0" />
      <span>{children}</span>
    </div>
  );
});

export const DetailList = forwardRef<HTMLDListElement, HTMLAttributes<HTMLDListElement>>(function DetailList({ className, ...props }, ref) {
  return (
    <dl ref={ref} className={mergeClasses("rounded-md border border-line-card bg-canvas px-4 py-1 text-[13px]", className)} {...props} />
  );
});

export interface DetailRowProps extends Omit<HTMLAttributes<HTMLDivElement>, "children"> {
  label: ReactNode;
  value: ReactNode;
  mono?: boolean;
}

export const DetailRow = forwardRef<HTMLDivElement, DetailRowProps>(function DetailRow(
  { label, value, mono = false, className, ...props },
  ref,
) {
  return (
    <div ref={ref} className={mergeClasses("flex gap-4 border-b border-line-card py-2 last:border-b-0", className)} {...props}>
      <dt className="w-[150px] shrink-0 text-text-label">{label}</dt>
      <dd className={mergeClasses("min-w-0 break-all text-text-secondary", mono && "font-mono")}>{value}</dd>
    </div>
  );
});

// The first letters of the first two words, upper case; "?" without a word.
export const initialsOf = firstLetters;

export interface InitialsTileProps extends HTMLAttributes<HTMLDivElement> {
  name: string;
}

export const InitialsTile = forwardRef<HTMLDivElement, InitialsTileProps>(function InitialsTile({ name, className, ...props }, ref) {
  return (
    <div
      ref={ref}
      className={mergeClasses(
        "flex size-11 shrink-0 items-center justify-center overflow-hidden whitespace-nowrap rounded-md bg-brand-blue font-extrabold text-white",
        className,
      )}
      {...props}
    >
      {initialsOf(name)}
    </div>
  );
});
