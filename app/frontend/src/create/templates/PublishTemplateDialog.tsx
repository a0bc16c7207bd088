import { Upload } from "lucide-react";
import { useState } from "react";
import { useMutation } from "../../api/mutation";
import { useLauncher } from "../../state/LauncherProvider";
import { Button } from "../../ui/button";
import { Input } from "../../ui/input";
import { kpmApi } from "../kpmApi";
import type { PublishResult } from "../kpmTypes";
import { failureText } from "../../api/failureText";
import { KpmDialog } from "../shared/KpmDialog";
import { KpmErrorBox } from "../shared/KpmErrorBox";
import { KpmNotice } from "../shared/KpmNotice";
import { WarningsDisclosure } from "../shared/WarningsDisclosure";

export function PublishTemplateDialog({ id, onClose }: { id: string; onClose: () => void }) {
  const { setView } = useLauncher((l) => ({ setView: l.setView }));
  const [version, setVersion] = useState("1.0.0");
  const [license, setLicense] = useState("MIT");
  const [result, setResult] = useState<PublishResult | null>(null);
  const publish = useMutation(() => kpmApi.publishTemplate(id, version.trim(), license.trim()), { onSuccess: setResult });
  const busy = publish.busy;
  const error = failureText(publish.error);

  return (
    <KpmDialog
      title="Publish template"
      icon={<Upload />}
      busy={busy}
      onClose={onClose}
      footer={
        result ? (
          <Button onClick={onClose}>Close</Button>
        ) : (
          <>
            <Button variant="ghost" disabled={busy} onClick={onClose}>
              Cancel
            </Button>
            <Button disabled={busy || !version.trim() || !license.trim()} onClick={() => void publish.run()}>
              Publish
            </Button>
          </>
        )
      }
    >
      <p className="text-[14px] text-text-secondary">
        {id} is built on its base into a template package and published to the Orvane registry under your account. Publishing needs an API
        key with the kpm_publish scope stored for kpm on this computer, or a staff session.{" "}
        <Button variant="link" size="xs" className="h-auto px-0" onClick={() => setView("settings")}>
          Create a key in Settings, Creator
        </Button>
        .
      </p>
      {result ? (
        <>
          <p className="text-[14px]">
            {result.name} {result.version}: {result.state}
            {result.credential === "apiKey" ? " (sent with your API key)" : " (sent with your session)"}
          </p>
          {result.reasons.length > 0 && (
            <KpmNotice tone="attention">
              <ul className="list-disc pl-4">
                {result.reasons.map((r, i) => (
                  <li key={i}>{r}</li>
                ))}
              </ul>
            </KpmNotice>
          )}
          <WarningsDisclosure warnings={result.warnings} />
        </>
      ) : (
        <>
          <label className="flex flex-col gap-1.5">
            <span className="type-field-label">Version</span>
            <Input className="font-mono" value={version} onChange={(e) => setVersion(e.target.value)} />
            <span className="type-small">Semver, for example 1.0.0</span>
          </label>
          <label className="flex flex-col gap-1.5">
            <span className="type-field-label">License</span>
            <Input className="font-mono" value={license} onChange={(e) => setLicense(e.target.value)} />
            <span className="type-small">SPDX identifier</span>
          </label>
        </>
      )}
      <KpmErrorBox title="Could not publish" error={error} />
    </KpmDialog>
  );
}
