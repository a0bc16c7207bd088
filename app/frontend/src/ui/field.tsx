import { forwardRef, type HTMLAttributes, type LabelHTMLAttributes, type ReactNode } from "react";
import { mergeClasses } from "./mergeClasses";

export interface FieldProps extends Omit<LabelHTMLAttributes<HTMLLabelElement>, "children"> {
  label: ReactNode;
  hint?: ReactNode;
  children: ReactNode;
}

// A label wrapping its control, with the label text above and a hint below.
export const Field = forwardRef<HTMLLabelElement, FieldProps>(function Field({ label, hint, className, children, ...props }, ref) {
  return (
    <label ref={ref} className={mergeClasses("flex flex-col gap-1.5", className)} {...props}>
      <span className="type-field-label">{label}</span>
      {children}
      {hint && <span className="type-small">{hint}</span>}
    </label>
  );
});

export const FieldLabel = forwardRef<HTMLSpanElement, HTMLAttributes<HTMLSpanElement>>(function FieldLabel({ className, ...props }, ref) {
  return <span ref={ref} className={mergeClasses("type-field-label", className)} {...props} />;
});
