// The Accelerator's setup, one step at a time: Unity's terms, the download,
// the install and connecting the projects. The dialog holds the latest view
// and runs the steps' actions; each step keeps its own fields.
import { Zap } from "lucide-react";
import { useState } from "react";
import { useMutation } from "../../api/mutation";
import { errorText } from "../../api/errorText";
import { KpmDialog } from "../shared/KpmDialog";
import { KpmErrorBox } from "../shared/KpmErrorBox";
import { StepBar } from "../shared/StepBar";
import type { AcceleratorStatus } from "./acceleratorTypes";
import { acceleratorSetupSteps, firstSetupStep, type SetupStep } from "./installCommand";
import { ConnectStep } from "./setupSteps/ConnectStep";
import { DownloadStep } from "./setupSteps/DownloadStep";
import { InstallStep } from "./setupSteps/InstallStep";
import type { SetupAction } from "./setupSteps/setupAction";
import { TermsStep } from "./setupSteps/TermsStep";

export interface AcceleratorSetupDialogProps {
  view: AcceleratorStatus;
  onClose: () => void;
  onChanged: (view: AcceleratorStatus) => void;
}

export function AcceleratorSetupDialog({ view: initial, onClose, onChanged }: AcceleratorSetupDialogProps) {
  const [view, setViewState] = useState(initial);
  const [step, setStep] = useState<SetupStep>(() => firstSetupStep(initial));

  const setView = (v: AcceleratorStatus) => {
    setViewState(v);
    onChanged(v);
  };
  const next = () => {
    const i = acceleratorSetupSteps.findIndex((s) => s.id === step);
    setStep(acceleratorSetupSteps[Math.min(i + 1, acceleratorSetupSteps.length - 1)].id);
  };
  const action = useMutation((call: () => Promise<AcceleratorStatus | null>) => call(), { onSuccess: (v) => v && setView(v) });
  const run: SetupAction = async (call) => (await action.run(call)) !== undefined;
  const busy = action.busy;
  const current = acceleratorSetupSteps.findIndex((s) => s.id === step);

  return (
    <KpmDialog title="Set up Unity Accelerator" icon={<Zap />} wide busy={busy} onClose={onClose}>
      <StepBar label="Steps" steps={acceleratorSetupSteps} current={current} disabled={busy} onPick={(id) => setStep(id as SetupStep)} />
      {step === "about" && <TermsStep view={view} busy={busy} run={run} next={next} />}
      {step === "download" && <DownloadStep view={view} busy={busy} run={run} next={next} clearError={action.reset} />}
      {step === "install" && <InstallStep view={view} setView={setView} next={next} />}
      {step === "connect" && <ConnectStep view={view} busy={busy} run={run} onClose={onClose} />}
      <KpmErrorBox error={action.error ? errorText(action.error) : null} />
    </KpmDialog>
  );
}
