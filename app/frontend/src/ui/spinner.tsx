import { mergeClasses } from "./mergeClasses";

export interface SpinnerProps {
  size?: number;
  label?: string;
  className?: string;
}

// A ring turning once a second; an image only when it has a label.
export function Spinner({ size = 26, label, className }: SpinnerProps) {
  return (
    <svg
      viewBox="0 0 24 24"
      width={size}
      height={size}
      fill="none"
      strokeWidth={2.6}
      strokeLinecap="round"
      className={mergeClasses("animate-spin", className)}
      {...(label ? { role: "img", "aria-label": label } : { "aria-hidden": true })}
    >
      <circle cx="12" cy="12" r="9" stroke="white" strokeOpacity={0.15} />
      <path d="M12 3a9 9 0 0 1 9 9" className="stroke-info" />
    </svg>
  );
}
