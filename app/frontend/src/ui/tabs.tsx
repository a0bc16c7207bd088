import { forwardRef, type ButtonHTMLAttributes, type HTMLAttributes } from "react";
import { mergeClasses } from "./mergeClasses";

export const TabBar = forwardRef<HTMLDivElement, HTMLAttributes<HTMLDivElement>>(function TabBar({ className, ...props }, ref) {
  return <div ref={ref} className={mergeClasses("flex flex-wrap gap-[26px] font-bold", className)} {...props} />;
});

export interface TabProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  active?: boolean;
}

export const Tab = forwardRef<HTMLButtonElement, TabProps>(function Tab({ active = false, className, ...props }, ref) {
  return (
    <button
      ref={ref}
      type="button"
      data-active={active ? "" : undefined}
      className={mergeClasses(
        "-mb-px border-b-2 border-transparent pb-3 pt-2.5 text-text-muted transition-colors hover:text-white focus-visible:text-white",
        "focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring focus-visible:ring-offset-2 focus-visible:ring-offset-canvas",
        active && "border-brand text-white",
        className,
      )}
      {...props}
    />
  );
});

export const VerticalTab = forwardRef<HTMLButtonElement, TabProps>(function VerticalTab({ active = false, className, ...props }, ref) {
  return (
    <button
      ref={ref}
      type="button"
      data-active={active ? "" : undefined}
      className={mergeClasses(
        "w-full rounded-sm px-3 py-2 text-left font-semibold text-text-muted transition-colors hover:bg-raised hover:text-white",
        "focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring focus-visible:ring-offset-2 focus-visible:ring-offset-canvas",
        active && "surface-selected-left text-white hover:bg-selected",
        className,
      )}
      {...props}
    />
  );
});
