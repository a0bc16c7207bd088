import { X } from "lucide-react";
import { useState } from "react";
import { openExternalUrl } from "../../api/links";
import { Button } from "../../ui/button";
import { moduleLabel } from "../constants";
import { useHubInstallLink } from "../shared/useHubInstallLink";
import { openUnityHub, UnityModulesNotice } from "./UnityModulesNotice";
import { useUnityRequirements, type UnityRequirement } from "./unityRequirements";

// Above the Create pages: which editor or modules the official templates still need.
export function UnityEditorNotice() {
  const { unity, needs, reload } = useUnityRequirements();
  const [dismissed, setDismissed] = useState(false);
  const withoutEditor = needs.find((n) => !n.editor) ?? null;
  const lackingModules = needs.filter((n) => n.editor && n.missing.length > 0);
  if (dismissed || !unity || (!withoutEditor && lackingModules.length === 0)) return null;
  return (
    <div className="relative flex flex-col gap-2" data-testid="unity-editor-notice">
      <Button
        variant="ghost"
        size="icon-xs"
        className="absolute right-1 top-1 z-10"
        aria-label="Dismiss"
        data-tooltip="Dismiss"
        onClick={() => setDismissed(true)}
      >
        <X aria-hidden="true" />
      </Button>
      {withoutEditor && <MissingEditor need={withoutEditor} />}
      {lackingModules.map((n) => (
        <UnityModulesNotice key={n.version} version={n.version} missing={n.missing} hubInstalled={unity.hub.installed} onChanged={reload} />
      ))}
    </div>
  );
}

function MissingEditor({ need }: { need: UnityRequirement }) {
  const link = useHubInstallLink(need.version, null);
  return (
    <div className="flex flex-col gap-2 rounded-md border border-attention/40 bg-attention/[0.12] px-4 py-3 pr-10 text-[13px] text-attention-text">
      <div className="font-extrabold">Unity {need.version} isn't installed</div>
      <p className="text-text-secondary">
        Tolmek templates open with this exact editor.
        {need.modules.length > 0 && ` When Unity Hub asks which modules to add, tick ${need.modules.map(moduleLabel).join(", ")}.`}
      </p>
      <div>
        <Button
          variant="action"
          size="sm"
          onClick={link ? () => void openExternalUrl(link).catch((e) => console.error("open", e)) : openUnityHub}
        >
          {link ? `Install Unity ${need.version} in Unity Hub` : "Open Unity Hub"}
        </Button>
      </div>
    </div>
  );
}
