import { forwardRef, type HTMLAttributes, type ReactNode } from "react";
import markPurple from "../assets/mark-purple.svg";
import markWhite from "../assets/mark-white.svg";
import { mergeClasses } from "./mergeClasses";

export interface EmptyStateProps extends Omit<HTMLAttributes<HTMLDivElement>, "title"> {
  title: ReactNode;
  description?: ReactNode;
  action?: ReactNode;
  mark?: "purple" | "white";
}

export const EmptyState = forwardRef<HTMLDivElement, EmptyStateProps>(function EmptyState(
  { title, description, action, mark = "purple", className, ...props },
  ref,
) {
  return (
    <div
      ref={ref}
      className={mergeClasses(
        "flex flex-col items-center gap-2.5 rounded-lg border border-dashed border-line-strong px-4 py-6 text-center",
        className,
      )}
      {...props}
    >
      <img
        src={mark === "white" ? markWhite : markPurple}
        alt=""
        draggable={false}
        className={mergeClasses("w-[34px]", mark === "white" && "opacity-60")}
      />
      <div className="font-extrabold">{title}</div>
      {description && <div className="type-small">{description}</div>}
      {action}
    </div>
  );
});
