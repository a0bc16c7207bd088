import { forwardRef, type ButtonHTMLAttributes, type MouseEvent } from "react";
import { mergeClasses } from "./mergeClasses";

export interface SwitchProps extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, "onChange"> {
  checked: boolean;
  onCheckedChange?: (checked: boolean) => void;
}

// Keeps no state: the caller's `checked` is what it shows.
export const Switch = forwardRef<HTMLButtonElement, SwitchProps>(function Switch(
  { checked, onCheckedChange, onClick, disabled, className, ...props },
  ref,
) {
  const click = (e: MouseEvent<HTMLButtonElement>) => {
    onClick?.(e);
    if (!e.defaultPrevented) onCheckedChange?.(!checked);
  };
  return (
    <button
      ref={ref}
      type="button"
      role="switch"
      aria-checked={checked}
      data-state={checked ? "checked" : "unchecked"}
      disabled={disabled}
      onClick={click}
      className={mergeClasses(
        "relative inline-flex h-[22px] w-10 shrink-0 rounded-full transition-colors",
        checked ? "bg-brand" : "bg-line-control",
        "focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring focus-visible:ring-offset-2 focus-visible:ring-offset-canvas",
        "disabled:cursor-not-allowed disabled:opacity-50",
        className,
      )}
      {...props}
    >
      <span
        aria-hidden="true"
        className={mergeClasses(
          "absolute top-[3px] size-4 rounded-full transition-[left,background-color]",
          checked ? "left-[21px] bg-white" : "left-[3px] bg-text-label",
        )}
      />
    </button>
  );
});
