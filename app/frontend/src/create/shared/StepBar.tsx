import { Check } from "lucide-react";
import { mergeClasses } from "../../ui/mergeClasses";

export interface StepBarProps {
  steps: readonly { id: string; label: string }[];
  current: number;
  onPick: (id: string) => void;
  disabled?: boolean;
  label: string;
  // Which steps are done; a step passed without being done gets no check.
  done?: readonly boolean[];
}

// Numbered circles with their labels: done steps checked, the current one
// highlighted, the lines filled up to it; each jumps to its step.
export function StepBar({ steps, current, onPick, disabled = false, label, done }: StepBarProps) {
  return (
    <ol className="flex items-center gap-2" aria-label={label}>
      {steps.map((s, i) => {
        const checked = i < current && (done?.[i] ?? true);
        return (
          <li key={s.id} className="flex flex-1 items-center gap-2">
            <button
              type="button"
              disabled={disabled}
              aria-current={i === current ? "step" : undefined}
              onClick={() => onPick(s.id)}
              className="flex items-center gap-2 text-[13px] font-bold disabled:opacity-60"
            >
              <span
                className={mergeClasses(
                  "flex size-6 items-center justify-center rounded-full border text-[12px]",
                  checked && "border-info bg-info text-black",
                  i < current && !checked && "border-info text-text-secondary",
                  i === current && "border-brand bg-brand text-white",
                  i > current && "border-line-strong text-text-muted",
                )}
              >
                {checked ? <Check aria-hidden="true" className="size-3.5" /> : i + 1}
              </span>
              {s.label}
            </button>
            {i < steps.length - 1 && <span className={mergeClasses("h-px flex-1", i < current ? "bg-info" : "bg-line-strong")} />}
          </li>
        );
      })}
    </ol>
  );
}
