import { forwardRef, type InputHTMLAttributes } from "react";
import { mergeClasses } from "./mergeClasses";

// A text area's focus: the ring of the buttons, which stands out from the
// panel behind it (a brand border alone is too faint to see).
export const textAreaFocus =
  "focus-visible:border-brand focus-visible:ring-2 focus-visible:ring-ring focus-visible:ring-offset-2 focus-visible:ring-offset-canvas";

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
