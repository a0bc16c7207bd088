import { useState } from "react";
import { openExternalUrl } from "../../api/links";
import { useMutation } from "../../api/mutation";
import { Spinner } from "../../ui/spinner";
import { errorText } from "../../api/errorText";
import { Button } from "../../ui/button";
import { moduleLabel } from "../constants";
import { kpmApi } from "../kpmApi";
import type { UnityModulesStatus } from "../kpmTypes";
import { moduleInstallStore, useModuleInstall } from "./moduleInstallStore";

export interface UnityModulesNoticeProps {
  version: string;
  missing: string[];
  hubInstalled: boolean;
  onChanged: () => void;
}

export function modulesOutcomeText(outcome: UnityModulesStatus): string | null {
  switch (outcome.status) {
    case "done":
      return null;
    case "missing":
      return `Unity Hub didn't add ${outcome.missing.map(moduleLabel).join(", ")}.`;
    case "hubOpen":
      return "Unity Hub is open, and the launcher won't start a second copy of it beside the first. Close Unity Hub (if no Hub window is showing, end Unity Hub in Task Manager) and try again, or add the modules in it yourself.";
    case "busy":
      return "The launcher is already adding modules. Wait for that to finish.";
    case "stuck":
      return "Unity Hub was waiting on an earlier install that never finished, so the launcher stopped it. Restart your computer (or end every Unity Hub in Task Manager) and try again, or add the modules in Unity Hub yourself.";
    case "timedOut":
      return "Unity Hub hadn't finished after an hour, so the launcher stopped it.";
  }
}

export const openUnityHub = () => void openExternalUrl("unityhub://").catch((e) => console.error("open Unity Hub", e));

export function UnityModulesNotice({ version, missing, hubInstalled, onChanged }: UnityModulesNoticeProps) {
  const running = useModuleInstall();
  const [message, setMessage] = useState<string | null>(null);
  const installer = useMutation(() => kpmApi.installUnityModules(version, missing), {
    onSuccess: (outcome) => setMessage(modulesOutcomeText(outcome)),
    onError: (e) => setMessage(errorText(e)),
  });
  if (missing.length === 0) return null;
  // The install belongs to the page: it is given back, and the editors read
  // again, even when this notice is gone by the time it ends.
  const install = async () => {
    if (moduleInstallStore.get() !== null) return;
    moduleInstallStore.set(version);
    setMessage(null);
    await installer.run();
    moduleInstallStore.set(null);
    onChanged();
  };

  return (
    <div className="flex flex-col gap-2 rounded-md border border-attention/40 bg-attention/[0.12] px-4 py-3 text-[13px] text-attention-text">
      <div className="font-extrabold">Unity {version} is missing build support</div>
      <div className="text-text-secondary">Building Tolmek content for every platform needs these modules:</div>
      <ul className="list-disc pl-5 text-white">
        {missing.map((m) => (
          <li key={m}>{moduleLabel(m)}</li>
        ))}
      </ul>
      {(message || !hubInstalled) && (
        <p className="text-text-secondary">
          {message ? `${message} ` : ""}In Unity Hub, open Installs, choose the gear (or ⋯) next to Unity {version}, then Add modules and
          tick the ones above.
        </p>
      )}
      <div className="flex flex-wrap items-center gap-2">
        {hubInstalled && (
          <Button variant="action" size="sm" disabled={running !== null} onClick={() => void install()}>
            {running !== null && <Spinner size={14} />}
            {running === null
              ? "Install missing modules"
              : running === version
                ? "Installing in Unity Hub…"
                : `Installing modules for Unity ${running}…`}
          </Button>
        )}
        <Button variant="secondary" size="sm" disabled={running !== null} onClick={openUnityHub}>
          Open Unity Hub
        </Button>
      </div>
      {running !== null && <p className="text-text-secondary">This downloads several gigabytes and can take a while.</p>}
    </div>
  );
}
