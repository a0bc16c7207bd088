import { openExternalUrl } from "../../api/links";
import { Button } from "../../ui/button";
import type { UnityInstallsView } from "../kpmTypes";
import { KpmErrorBox } from "../shared/KpmErrorBox";
import { StepCard } from "./StepCard";

export interface HubStepProps {
  unity: UnityInstallsView | null;
  error: string | null;
  checkAgain: () => void;
  next: () => void;
  onSkip: () => void;
}

export function HubStep({ unity, error, checkAgain, next, onSkip }: HubStepProps) {
  const installed = !!unity?.hub.installed;
  return (
    <StepCard
      done={installed}
      title={installed ? "Unity Hub is installed" : "Install Unity Hub"}
      text={
        installed
          ? `Found at ${unity?.hub.location ?? ""}.`
          : "Unity Hub installs and manages Unity editors. The launcher does not install it for you: download it from Unity, accept their terms, then check again."
      }
      onSkip={onSkip}
      buttons={
        <>
          <Button variant="ghost" onClick={checkAgain}>
            Check again
          </Button>
          {unity && !installed ? (
            <>
              <Button variant="secondary" onClick={next}>
                Continue anyway
              </Button>
              <Button variant="action" onClick={() => void openExternalUrl(unity.hub.downloadUrl).catch((e) => console.error("open", e))}>
                Download Unity Hub
              </Button>
            </>
          ) : (
            <Button variant="action" onClick={next}>
              {installed ? "Continue" : "Continue anyway"}
            </Button>
          )}
        </>
      }
    >
      <KpmErrorBox error={error} />
    </StepCard>
  );
}
