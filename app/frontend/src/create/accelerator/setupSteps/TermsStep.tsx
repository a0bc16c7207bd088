// The first step: what the Accelerator is, and Unity's terms to accept.
import { useState } from "react";
import { Button } from "../../../ui/button";
import { Checkbox } from "../../../ui/checkbox";
import { Spinner } from "../../../ui/spinner";
import { KpmNotice } from "../../shared/KpmNotice";
import { acceleratorApi } from "../acceleratorApi";
import { PageLink } from "./PageLink";
import type { StepProps } from "./setupAction";

export function TermsStep({ view, busy, run, next }: StepProps & { next: () => void }) {
  const [ticked, setTicked] = useState(view.termsAccepted);
  return (
    <div className="flex flex-col gap-3 text-[14px]">
      <h3 className="type-card-title">What Unity Accelerator does</h3>
      <p className="text-text-secondary">
        Unity Accelerator is Unity's own cache for imported assets, compiled shader variants and compressed textures. It runs as a small
        service on this computer. Every Unity project pointed at it fetches finished work from the cache instead of redoing it, so switching
        between your projects, reimporting after a Library reset, and shader compiles all get faster.
      </p>
      <p className="text-text-secondary">
        It uses disk space: plan on roughly one project's Library folder per project, and it trims its oldest items itself when the drive
        runs low. You can see and clear what it holds from the launcher at any time.
      </p>
      <KpmNotice>
        <div className="font-bold text-white">Unity's software, under Unity's terms</div>
        <p>
          Unity Accelerator is made and licensed by Unity Technologies. Unity states that its use is subject to the Unity Terms of Service,
          which include the Unity Teams Additional Terms. The launcher does not bundle, mirror or change it: it downloads Unity's own
          installer from Unity's download server when you ask, as Unity ships it.
        </p>
        <div className="flex flex-wrap gap-4">
          <PageLink what="terms">Unity Terms of Service</PageLink>
          <PageLink what="teams-terms">Unity Teams Additional Terms</PageLink>
          <PageLink what="docs">Unity Accelerator manual</PageLink>
        </div>
      </KpmNotice>
      <label className="flex items-start gap-2.5">
        <Checkbox checked={ticked} disabled={busy} onCheckedChange={setTicked} className="mt-0.5" aria-label="Accept Unity's terms" />
        <span>
          I have read and accept the Unity Terms of Service, including the Unity Teams Additional Terms, for my use of Unity Accelerator.
        </span>
      </label>
      <div className="flex justify-end">
        {view.termsAccepted && ticked ? (
          <Button onClick={next}>Continue</Button>
        ) : (
          <Button disabled={!ticked || busy} onClick={() => void run(() => acceleratorApi.acceptTerms(true)).then((ok) => ok && next())}>
            {busy && <Spinner size={14} />}
            Accept and continue
          </Button>
        )}
      </div>
    </div>
  );
}
