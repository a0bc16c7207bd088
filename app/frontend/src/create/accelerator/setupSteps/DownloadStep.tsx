// The second step: fetch Unity's installer and say whose signature it bears.
import { useEffect, useState } from "react";
import { subscribeWhileMounted } from "../../../api/bridge";
import { useMutation } from "../../../api/mutation";
import { formatBytes } from "../../../api/units";
import { errorText } from "../../../api/errorText";
import { Button } from "../../../ui/button";
import { Progress } from "../../../ui/progress";
import { Spinner } from "../../../ui/spinner";
import { KpmErrorBox } from "../../shared/KpmErrorBox";
import { KpmNotice } from "../../shared/KpmNotice";
import { progressPercent } from "../../shared/KpmProgressLine";
import { acceleratorApi, onAcceleratorProgress } from "../acceleratorApi";
import type { InstallerDownload } from "../acceleratorTypes";
import { canContinueFromDownload } from "../installCommand";
import { PageLink } from "./PageLink";
import type { StepProps } from "./setupAction";

function signatureText(d: InstallerDownload): { tone: "info" | "default" | "attention"; text: string } {
  const s = d.signature;
  if (s.unity) return { tone: "info", text: `Signed by ${s.signer ?? ""}: this is Unity's installer (${formatBytes(d.bytes)}).` };
  if (s.state === "unchecked") return { tone: "default", text: `Downloaded (${formatBytes(d.bytes)}). ${s.reason ?? ""}` };
  return {
    tone: "attention",
    text:
      "This file is not signed by Unity" +
      (s.signer ? ` (signed by ${s.signer})` : "") +
      ": " +
      (s.reason ?? "it will not be run") +
      ". Try the download again, or get the installer from Unity's download page.",
  };
}

export function DownloadStep({ view, busy, run, next, clearError }: StepProps & { next: () => void; clearError: () => void }) {
  const [progress, setProgress] = useState<{ done: number; total: number | null } | null>(null);
  const [download, setDownload] = useState<InstallerDownload | null>(null);
  const checkAgain = () => run(() => acceleratorApi.status(false));
  // The download, then a fresh look at what is on disk; both count as downloading.
  const fetchInstaller = useMutation(
    async () => {
      const d = await acceleratorApi.download();
      await checkAgain();
      return d;
    },
    { onSuccess: setDownload },
  );
  const downloading = fetchInstaller.busy;

  useEffect(() => {
    if (!downloading) return;
    return subscribeWhileMounted(() => onAcceleratorProgress(setProgress));
  }, [downloading]);

  const start = () => {
    setProgress(null);
    clearError();
    void fetchInstaller.run();
  };
  const percent = progress ? (progressPercent({ name: "", ...progress }) ?? 0) : 0;
  const sizeText = !progress
    ? "Connecting to Unity"
    : formatBytes(progress.done) + (progress.total && progress.total > 0 ? ` of ${formatBytes(progress.total)}` : "");
  const signed = download ? signatureText(download) : null;

  return (
    <div className="flex flex-col gap-3 text-[14px]">
      <h3 className="type-card-title">Download Unity's installer</h3>
      <p className="text-text-secondary">
        Unity Accelerator {view.release.version} (released {view.release.date}), fetched straight from Unity's download server. Nothing is
        installed yet.
      </p>
      <div className="flex flex-wrap items-center gap-3 rounded-md border border-line-card bg-canvas px-3.5 py-2.5">
        <span className="flex min-w-0 flex-1 flex-col">
          <span className="font-mono text-[13px] font-bold" data-tooltip={view.release.url}>
            {view.release.fileName}
          </span>
          <span className="truncate font-mono text-[12px] text-text-muted">{view.release.url}</span>
        </span>
        {downloading ? (
          <span className="flex items-center gap-2 text-text-secondary">
            <Spinner size={14} />
            Downloading…
          </span>
        ) : (
          <Button variant="action" size="sm" disabled={busy} onClick={start}>
            {download || view.installerPath ? "Download again" : "Download from Unity"}
          </Button>
        )}
      </div>
      {downloading && (
        <div className="flex flex-col gap-1.5">
          <Progress value={percent} tone="action" />
          <span className="text-[12px] text-text-secondary">{sizeText}</span>
        </div>
      )}
      {signed && <KpmNotice tone={signed.tone}>{signed.text}</KpmNotice>}
      {!download && view.installerPath && <p className="text-[13px] text-text-secondary">Already downloaded: {view.installerPath}</p>}
      <KpmErrorBox title="The download did not finish" error={fetchInstaller.error ? errorText(fetchInstaller.error) : null} />
      <p className="text-[12px] text-text-muted">
        A newer release may be on <PageLink what="downloads">Unity's download page</PageLink>; the launcher offers the version it has
        checked.
      </p>
      <div className="flex justify-end gap-2">
        <Button variant="ghost" disabled={busy || downloading} onClick={() => void checkAgain()}>
          Check again
        </Button>
        <Button disabled={!canContinueFromDownload(view, download, downloading)} onClick={next}>
          Continue
        </Button>
      </div>
    </div>
  );
}
