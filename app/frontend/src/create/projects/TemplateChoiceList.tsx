import { OneLine } from "../../ui/fittedText";
import { mergeClasses } from "../../ui/mergeClasses";
import { TrustBadge } from "../shared/TrustBadge";
import type { TemplateChoice } from "./useTemplateChoices";

export interface TemplateChoiceListProps {
  choices: TemplateChoice[];
  // None checked when null.
  value: string | null;
  onChange: (value: string) => void;
  group: string;
  disabled?: boolean;
  className?: string;
}

// Radio rows of the template choices: label, trust badge, detail. A choice
// nothing can be created from stays visible but cannot be picked; its detail
// says why.
export function TemplateChoiceList({ choices, value, onChange, group, disabled = false, className }: TemplateChoiceListProps) {
  return (
    <div className={mergeClasses("flex flex-col gap-1.5 overflow-y-auto", className)} role="radiogroup" aria-label="Template">
      {choices.map((c) => (
        <label
          key={c.value}
          className={mergeClasses(
            "flex items-center gap-2.5 rounded-md border px-3 py-2",
            c.available ? "cursor-pointer" : "cursor-not-allowed text-text-secondary",
            c.value === value ? "surface-selected border-brand" : "border-line-card bg-canvas",
          )}
        >
          <input
            type="radio"
            name={group}
            value={c.value}
            checked={c.value === value}
            disabled={disabled || !c.available}
            onChange={() => onChange(c.value)}
          />
          <span className="flex min-w-0 flex-1 flex-col">
            <span className="flex min-w-0 items-center gap-2 font-bold">
              <OneLine text={c.label} />
              {c.origin && <TrustBadge origin={c.origin} />}
            </span>
            <OneLine text={c.detail} className="font-mono text-[12px] text-text-muted" />
          </span>
        </label>
      ))}
    </div>
  );
}
