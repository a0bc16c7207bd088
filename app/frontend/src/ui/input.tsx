import { forwardRef, type InputHTMLAttributes } from "react";
import { mergeClasses } from "./mergeClasses";

export const Input = forwardRef<HTMLInputElement, InputHTMLAttributes<HTMLInputElement>>(function Input(
  { className, type, ...props },
  ref,
) {
  return (
    <input
      ref={ref}
      type={type ?? "text"}
      className={mergeClasses(
        "h-10 w-full rounded-sm border border-line-control bg-control px-3 text-[14px] text-white outline-none transition-colors",
        "placeholder:text-text-label focus-visible:border-brand focus-visible:shadow-focus",
        "disabled:cursor-not-allowed disabled:bg-raised disabled:text-text-label aria-[invalid=true]:border-attention",
        className,
      )}
      {...props}
    />
  );
});
