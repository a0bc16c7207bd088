// Where the launcher cannot run Unity's installer itself: the command to run by hand.
import { Button } from "../../../ui/button";
import { KpmNotice } from "../../shared/KpmNotice";
import type { AcceleratorStatus } from "../acceleratorTypes";
import { manualInstallCommand } from "../installCommand";
import { openPage } from "./PageLink";

export function ManualInstall({ view, next }: { view: AcceleratorStatus; next: () => void }) {
  const system = view.platform === "macos" ? "macOS" : "Linux";
  return (
    <div className="flex flex-col gap-3 text-[14px]">
      <h3 className="type-card-title">Run Unity's installer</h3>
      <p className="text-text-secondary">
        On {system} Unity's installer needs administrator rights the launcher cannot ask for. Run it yourself, then come back and check
        again.
      </p>
      <KpmNotice>
        <p>{view.platform === "macos" ? "Open the downloaded .dmg, then in a terminal:" : "In a terminal:"}</p>
        <code className="block font-mono text-white [overflow-wrap:anywhere]">{manualInstallCommand(view)}</code>
        <p>
          The installer asks for a storage folder, a dashboard account and whether to send usage statistics to Unity. Choose "none" for TLS:
          the Editor talks to it on this computer only.
        </p>
      </KpmNotice>
      <div className="flex justify-end gap-2">
        <Button variant="secondary" disabled={!view.installerPath} onClick={() => openPage("installer")}>
          Show the installer
        </Button>
        <Button onClick={next}>Continue</Button>
      </div>
    </div>
  );
}
