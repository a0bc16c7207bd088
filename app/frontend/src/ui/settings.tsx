import { forwardRef, useId, type HTMLAttributes, type ReactNode, type SelectHTMLAttributes } from "react";
import { Card } from "./card";
import { mergeClasses } from "./mergeClasses";

export interface SettingsSectionProps extends Omit<HTMLAttributes<HTMLElement>, "title"> {
  title: ReactNode;
  icon?: ReactNode;
  description?: ReactNode;
  actions?: ReactNode;
}

// A card named by its title for assistive technology.
export const SettingsSection = forwardRef<HTMLElement, SettingsSectionProps>(function SettingsSection(
  { title, icon, description, actions, className, children, ...props },
  ref,
) {
  const titleId = useId();
  const hasBody = children !== undefined && children !== null && children !== false;
  return (
    <Card ref={ref} aria-labelledby={titleId} className={className} {...props}>
      <div className={mergeClasses("flex flex-wrap items-start gap-x-4 gap-y-2 px-5 pt-4", hasBody ? "pb-1" : "pb-4")}>
        <div className="flex min-w-0 flex-[1_1_260px] flex-col">
          <div className="flex min-w-0 items-center gap-2">
            {icon && <span className="text-text-muted [&_svg]:size-4">{icon}</span>}
            <h2 id={titleId} className="type-card-title min-w-0 truncate" data-tooltip={typeof title === "string" ? title : undefined}>
              {title}
            </h2>
          </div>
          {description && <p className="text-[13px] text-text-muted [overflow-wrap:anywhere]">{description}</p>}
        </div>
        {actions && <div className="flex items-center gap-2">{actions}</div>}
      </div>
      {hasBody && <div className="flex flex-col">{children}</div>}
    </Card>
  );
});

const rowLine = "border-b border-line-hairline px-5 py-3.5 last:border-b-0";

export interface SettingsRowProps extends Omit<HTMLAttributes<HTMLDivElement>, "children"> {
  label: ReactNode;
  description?: ReactNode;
  htmlFor?: string;
  control?: ReactNode;
  leading?: ReactNode;
  children?: ReactNode;
}

export const SettingsRow = forwardRef<HTMLDivElement, SettingsRowProps>(function SettingsRow(
  { label, description, htmlFor, control, leading, className, children, ...props },
  ref,
) {
  return (
    <div ref={ref} className={mergeClasses("flex flex-wrap items-center gap-x-4 gap-y-3", rowLine, className)} {...props}>
      {leading}
      <div className="flex min-w-0 flex-[1_1_260px] flex-col">
        {htmlFor ? (
          <label htmlFor={htmlFor} className="min-w-0 cursor-pointer font-bold [overflow-wrap:anywhere]">
            {label}
          </label>
        ) : (
          <span className="min-w-0 font-bold [overflow-wrap:anywhere]">{label}</span>
        )}
        {description && <span className="type-small min-w-0 [overflow-wrap:anywhere]">{description}</span>}
      </div>
      {control}
      {children && <div className="w-full">{children}</div>}
    </div>
  );
});

export const SettingsBlock = forwardRef<HTMLDivElement, HTMLAttributes<HTMLDivElement>>(function SettingsBlock(
  { className, ...props },
  ref,
) {
  return <div ref={ref} className={mergeClasses("flex flex-col gap-3", rowLine, className)} {...props} />;
});

export interface SettingsSelectProps extends SelectHTMLAttributes<HTMLSelectElement> {
  wrapperClassName?: string;
}

// A native drop-down without the system look.
export const SettingsSelect = forwardRef<HTMLSelectElement, SettingsSelectProps>(function SettingsSelect(
  { wrapperClassName, className, ...props },
  ref,
) {
  return (
    <span className={mergeClasses("relative inline-flex", wrapperClassName)}>
      <select
        ref={ref}
        className={mergeClasses(
          "h-9 rounded-sm border border-line-control bg-control pl-3 text-[14px] font-bold text-white outline-none",
          "focus-visible:border-brand focus-visible:shadow-focus disabled:opacity-50 [&>option]:bg-control [&>option]:text-white",
          className,
        )}
        {...props}
      />
    </span>
  );
});
