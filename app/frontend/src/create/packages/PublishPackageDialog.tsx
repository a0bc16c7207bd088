import { Upload } from "lucide-react";
import { useState } from "react";
import { useMutation } from "../../api/mutation";
import { Button } from "../../ui/button";
import { kpmApi } from "../kpmApi";
import type { LocalPackage, PublishResult } from "../kpmTypes";
import { failureText } from "../../api/failureText";
import { KpmDialog } from "../shared/KpmDialog";
import { KpmErrorBox } from "../shared/KpmErrorBox";
import { KpmNotice } from "../shared/KpmNotice";
import { WarningsDisclosure } from "../shared/WarningsDisclosure";

export interface PublishPackageDialogProps {
  pkg: LocalPackage;
  onClose: () => void;
}

export function PublishPackageDialog({ pkg, onClose }: PublishPackageDialogProps) {
  const [result, setResult] = useState<PublishResult | null>(null);
  const publish = useMutation(() => kpmApi.publishPackage(pkg.dir), { onSuccess: setResult });
  const busy = publish.busy;
  const error = failureText(publish.error);

  return (
    <KpmDialog
      title={`Publish ${pkg.displayName ?? pkg.name}`}
      icon={<Upload />}
      busy={busy}
      onClose={onClose}
      footer={
        result ? (
          <Button onClick={onClose}>Done</Button>
        ) : (
          <>
            <Button variant="ghost" disabled={busy} onClick={onClose}>
              Cancel
            </Button>
            <Button disabled={busy} onClick={() => void publish.run()}>
              Publish {pkg.version}
            </Button>
          </>
        )
      }
    >
      {result ? (
        <>
          <p className="text-[14px]">
            {result.name} {result.version} is {result.state}.
          </p>
          {result.state === "pending" && (
            <p className="text-[13px] text-text-secondary">The registry validates it in the background; it is listed once that passes.</p>
          )}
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
          <p className="text-[14px] text-text-secondary">
            Packs <span className="font-mono [overflow-wrap:anywhere]">{pkg.dir}</span> into {pkg.name}_{pkg.version}.zip and publishes it
            to the Orvane registry. Versions are permanent: to fix one, publish a new version and yank the old.
          </p>
          <p className="type-small">
            Publishing needs an API key with the kpm_publish scope stored for kpm on this computer (Settings, Creator, API keys), or a staff
            account.
          </p>
        </>
      )}
      <KpmErrorBox title="Publish failed" error={error} />
    </KpmDialog>
  );
}
