import { Button } from "../../ui/button";
import { TemplateChoiceList } from "../projects/TemplateChoiceList";
import type { TemplateChoice } from "../projects/useTemplateChoices";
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
      <TemplateChoiceList className="max-h-64" group="setup-template" choices={choices} value={template} onChange={setTemplate} />
    </StepCard>
  );
}
