import type { AcceleratorStatus } from "../acceleratorTypes";

// A dialog action for a step: the dialog is busy while it runs, a view it
// gives replaces the dialog's, and a failure shows under the steps.
// Resolves whether it succeeded.
export type SetupAction = (call: () => Promise<AcceleratorStatus | null>) => Promise<boolean>;

export interface StepProps {
  view: AcceleratorStatus;
  busy: boolean;
  run: SetupAction;
}
