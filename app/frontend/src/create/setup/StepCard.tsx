import { Check } from "lucide-react";
import type { ReactNode } from "react";
import { Button } from "../../ui/button";
import { Card } from "../../ui/card";

export interface StepCardProps {
  done: boolean;
  title: string;
  text: ReactNode;
  children?: ReactNode;
  buttons: ReactNode;
  onSkip: () => void;
}

// One step of the first-run setup: its card, then "Skip setup" and the step's buttons.
export function StepCard({ done, title, text, children, buttons, onSkip }: StepCardProps) {
  return (
    <>
      <Card className="flex flex-col gap-3 px-6 py-5">
        <div className="flex items-start gap-3">
          {done ? (
            <span role="img" aria-label="Done" className="flex size-7 shrink-0 items-center justify-center rounded-full bg-info text-black">
              <Check aria-hidden="true" className="size-4" />
            </span>
          ) : (
            <span aria-hidden="true" className="size-7 shrink-0 rounded-full border-2 border-dashed border-line-strong" />
          )}
          <div className="flex min-w-0 flex-1 flex-col gap-1">
            <h3 className="type-card-title">{title}</h3>
            {text && <p className="text-[14px] text-text-secondary">{text}</p>}
          </div>
        </div>
        {children}
      </Card>
      <div className="flex flex-wrap items-center gap-2">
        <Button variant="ghost" onClick={onSkip}>
          Skip setup
        </Button>
        <span className="flex-1" />
        {buttons}
      </div>
    </>
  );
}
