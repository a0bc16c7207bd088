import { useEffect, useState } from "react";
import { Button } from "../../ui/button";
import { AcceleratorSetupDialog } from "../accelerator/AcceleratorSetupDialog";
import { useAcceleratorStatus } from "../accelerator/useAcceleratorStatus";
import { KpmErrorBox } from "../shared/KpmErrorBox";
import { StepCard } from "./StepCard";

export function AcceleratorStep({ next, onSkip, onDone }: { next: () => void; onSkip: () => void; onDone: (done: boolean) => void }) {
  const { view, error, reload, setView } = useAcceleratorStatus(true, true);
  const [open, setOpen] = useState(false);
  const installed = !!view?.installed;
  const enabled = !!view?.prefs.enabled;
  const done = enabled && (installed || !!view?.endpoint);
  useEffect(() => onDone(done), [done, onDone]);
  return (
    <StepCard
      done={done}
      title={
        installed && enabled
          ? "Unity Accelerator is set up"
          : installed
            ? "Unity Accelerator is installed"
            : "Speed up imports with Unity Accelerator (optional)"
      }
      text={
        installed && enabled
          ? "Your projects are connected to it and import faster. New projects join automatically."
          : installed
            ? "Turn it on for your projects in Options, or carry on without it."
            : "Unity's own cache for imported assets, compiled shaders and compressed textures, running on this computer. Projects import faster and share work. Unity software, under Unity's terms, downloaded from Unity when you choose to set it up. You can do this later from the Unity tab."
      }
      onSkip={onSkip}
      buttons={
        <>
          {view && (
            <Button variant="secondary" onClick={() => setOpen(true)}>
              {installed ? "Options" : "Set up Unity Accelerator"}
            </Button>
          )}
          <Button variant="action" onClick={next}>
            Continue
          </Button>
        </>
      }
    >
      <KpmErrorBox error={error} />
      {open && view && (
        <AcceleratorSetupDialog
          view={view}
          onChanged={setView}
          onClose={() => {
            setOpen(false);
            void reload();
          }}
        />
      )}
    </StepCard>
  );
}
