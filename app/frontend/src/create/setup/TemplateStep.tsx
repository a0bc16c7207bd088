import { Button } from "../../ui/button";
import { mergeClasses } from "../../ui/mergeClasses";
import type { TemplateChoice } from "../projects/useTemplateChoices";
import { TrustBadge } from "../shared/TrustBadge";
import { StepCard } from "./StepCard";

export interface TemplateStepProps {
  choices: TemplateChoice[];
  template: string;
  setTemplate: (id: string) => void;
  next: () => void;
  onSkip: () => void;
}

export function TemplateStep({ choices, template, setTemplate, next, onSkip }: TemplateStepProps) {
  return (
    <StepCard
      done
      title="Pick a template"
      text="A template is a ready project: settings, a starter scene and the packages it needs."
      onSkip={onSkip}
      buttons={
        <Button variant="action" onClick={next}>
          Continue
        </Button>
      }
    >
      <div className="flex max-h-64 flex-col gap-1.5 overflow-y-auto" role="radiogroup" aria-label="Template">
        {choices.map((c) => (
          <label
            key={c.value}
            className={mergeClasses(
              "flex cursor-pointer items-center gap-2.5 rounded-md border px-3 py-2",
              c.value === template ? "surface-selected border-brand" : "border-line-card bg-canvas",
            )}
          >
            <input type="radio" name="setup-template" value={c.value} checked={c.value === template} onChange={() => setTemplate(c.value)} />
            <span className="flex min-w-0 flex-1 flex-col">
              <span className="flex items-center gap-2 font-bold">
                {c.label}
                {c.origin && <TrustBadge origin={c.origin} />}
              </span>
              <span className="truncate font-mono text-[12px] text-text-muted">{c.detail}</span>
            </span>
          </label>
        ))}
      </div>
    </StepCard>
  );
}
