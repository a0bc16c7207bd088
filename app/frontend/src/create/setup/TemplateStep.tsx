import { Button } from "../../ui/button";
import { TemplateChoiceList } from "../projects/TemplateChoiceList";
import { noTemplateText } from "../projects/templatePreselect";
import type { TemplateChoice } from "../projects/useTemplateChoices";
import { StepCard } from "./StepCard";

export interface TemplateStepProps {
  // The templates some repository lists.
  choices: TemplateChoice[];
  template: string | null;
  loading: boolean;
  error: string | null;
  checkAgain: () => void;
  setTemplate: (id: string) => void;
  next: () => void;
  onSkip: () => void;
}

export function TemplateStep({ choices, template, loading, error, checkAgain, setTemplate, next, onSkip }: TemplateStepProps) {
  const none = choices.length === 0;
  const text = !none
    ? "A template is a ready project: settings, a starter scene and the packages it needs."
    : noTemplateText(loading, error, ", then check again");
  return (
    <StepCard
      done={false}
      title="Pick a template"
      text={text}
      onSkip={onSkip}
      buttons={
        <>
          {none && (
            <Button variant="ghost" onClick={checkAgain}>
              Check again
            </Button>
          )}
          <Button variant="action" onClick={next}>
            Continue
          </Button>
        </>
      }
    >
      {!none && template !== null && (
        <TemplateChoiceList className="max-h-64" group="setup-template" choices={choices} value={template} onChange={setTemplate} />
      )}
    </StepCard>
  );
}
