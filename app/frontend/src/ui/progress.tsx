import { forwardRef, type HTMLAttributes } from "react";
import { mergeClasses } from "./mergeClasses";

export interface ProgressProps extends HTMLAttributes<HTMLDivElement> {
  value?: number | null;
  tone?: "info" | "action";
  indicatorClassName?: string;
}

// A bar of 0 to 100; the indicator slides in from the left.
export const Progress = forwardRef<HTMLDivElement, ProgressProps>(function Progress(
  { value, tone = "info", indicatorClassName, className, ...props },
  ref,
) {
  const v = Math.min(100, Math.max(0, value ?? 0));
  return (
    <div
      ref={ref}
      role="progressbar"
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={Math.round(v)}
      className={mergeClasses("relative h-2 w-full overflow-hidden rounded-[2px] bg-line-card", className)}
      {...props}
    >
      <div
        data-part="indicator"
        className={mergeClasses(
          "h-full w-full transition-transform",
          tone === "action" ? "bg-action-gradient" : "bg-info",
          indicatorClassName,
        )}
        style={{ transform: `translateX(-${100 - v}%)` }}
      />
    </div>
  );
});

export interface ProgressRingProps extends Omit<HTMLAttributes<HTMLDivElement>, "children"> {
  percent: number;
  size?: number;
  indeterminate?: boolean;
  variant?: "ring" | "pie";
  thickness?: number;
  showLabel?: boolean;
  fillClassName?: string;
  trackClassName?: string;
  labelClassName?: string;
}

export const ProgressRing = forwardRef<HTMLDivElement, ProgressRingProps>(function ProgressRing(
  {
    percent,
    size,
    indeterminate = false,
    variant = "ring",
    thickness = 0.22,
    showLabel = true,
    fillClassName,
    trackClassName,
    labelClassName,
    className,
    style,
    ...props
  },
  ref,
) {
  const p = Math.min(100, Math.max(0, Number.isFinite(percent) ? percent : 0));
  const stroke = variant === "pie" ? 50 : 100 * thickness;
  const radius = (100 - stroke) / 2;
  const circumference = 2 * Math.PI * radius;
  const filled = indeterminate ? circumference / 4 : (circumference * p) / 100;
  return (
    <div
      ref={ref}
      role="progressbar"
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={indeterminate ? undefined : Math.round(p)}
      className={mergeClasses("relative inline-flex items-center justify-center", className)}
      style={size ? { width: size, height: size, ...style } : style}
      {...props}
    >
      <svg viewBox="0 0 100 100" className={mergeClasses("size-full -rotate-90", indeterminate && "animate-spin")}>
        <circle
          cx="50"
          cy="50"
          r={radius}
          fill="none"
          strokeWidth={stroke}
          className={mergeClasses("stroke-line-control", trackClassName)}
        />
        <circle
          cx="50"
          cy="50"
          r={radius}
          fill="none"
          strokeWidth={stroke}
          strokeLinecap="butt"
          strokeDasharray={`${filled} ${circumference - filled}`}
          className={mergeClasses("stroke-info transition-[stroke-dasharray] duration-300 ease-out", fillClassName)}
        />
      </svg>
      {showLabel && !indeterminate && (
        <span
          className={mergeClasses("absolute font-mono font-bold tabular-nums text-white", labelClassName)}
          style={size ? { fontSize: Math.max(10, 0.22 * size) } : undefined}
        >
          {Math.floor(p)}%
        </span>
      )}
    </div>
  );
});
