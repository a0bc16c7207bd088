import { Slot } from "@radix-ui/react-slot";
import { forwardRef, type ButtonHTMLAttributes } from "react";
import { mergeClasses } from "./mergeClasses";

export type ButtonVariant = "default" | "action" | "destructive" | "secondary" | "outline" | "outline-brand" | "ghost" | "danger" | "link";
export type ButtonSize = "default" | "sm" | "xs" | "lg" | "action" | "icon" | "icon-sm" | "icon-xs";

const base =
  "inline-flex items-center justify-center gap-2 whitespace-nowrap rounded-sm text-[14px] font-bold transition-colors " +
  "focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring focus-visible:ring-offset-2 focus-visible:ring-offset-canvas " +
  "disabled:pointer-events-none disabled:opacity-50 [&_svg]:pointer-events-none [&_svg]:size-4 [&_svg]:shrink-0";

const variants: Record<ButtonVariant, string> = {
  // On a brand fill the brand ring would vanish: these take a white one.
  default: "bg-brand text-white hover:bg-brand/90 focus-visible:ring-white",
  action:
    "bg-action-gradient focus-visible:ring-white font-extrabold uppercase tracking-[0.04em] text-white hover:brightness-110 " +
    "disabled:border disabled:border-line-strong disabled:bg-raised disabled:bg-none disabled:text-text-secondary disabled:opacity-100",
  destructive: "bg-attention font-extrabold text-black hover:bg-attention/90",
  secondary: "border border-line-strong bg-control text-white hover:bg-chip",
  outline: "border border-line-control bg-control text-white hover:bg-chip",
  "outline-brand": "border border-brand bg-transparent text-white hover:bg-brand/15",
  ghost: "text-text-secondary hover:bg-raised hover:text-white",
  danger: "text-attention-text hover:bg-attention/10",
  link: "text-info underline-offset-4 hover:text-white hover:underline",
};

const sizes: Record<ButtonSize, string> = {
  default: "h-10 px-4",
  sm: "h-[34px] px-3.5 text-[13px]",
  xs: "h-[30px] px-3 text-[13px]",
  lg: "h-11 px-6",
  action: "h-[50px] gap-2.5 pl-[22px] pr-[30px] text-[17px] font-extrabold uppercase tracking-[0.08em] [&_svg]:size-[15px]",
  icon: "size-10 [&_svg]:size-[18px]",
  "icon-sm": "size-[34px]",
  "icon-xs": "size-7 rounded-md [&_svg]:size-3.5",
};

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ButtonVariant;
  size?: ButtonSize;
  // The classes go to the single child (a link styled as a button).
  asChild?: boolean;
}

export const Button = forwardRef<HTMLButtonElement, ButtonProps>(function Button(
  { variant = "default", size = "default", asChild = false, className, type, ...props },
  ref,
) {
  const classes = mergeClasses(base, variants[variant], sizes[size], className);
  if (asChild) return <Slot ref={ref} className={classes} {...props} />;
  return <button ref={ref} type={type ?? "button"} className={classes} {...props} />;
});
