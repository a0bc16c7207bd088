import { Check, TriangleAlert } from "lucide-react";
import { openExternalUrl } from "../../api/links";
import { Button } from "../../ui/button";
import type { RequiredEditor } from "../kpmTypes";
import { getUnityHub, useUnityHub } from "../unity/useUnityHub";
import { useHubInstallLink } from "./useHubInstallLink";

// Which Unity editor a project needs, and whether it is here.
export function RequiredEditorNotice({ editor }: { editor: RequiredEditor }) {
  const needsLink = editor.version !== null && editor.installed === null;
  const link = useHubInstallLink(needsLink ? editor.version : null, editor.hubInstallUrl);
  // Without Unity Hub, "install it from Unity Hub" leads nowhere: getting the Hub comes first.
  const hub = useUnityHub(needsLink && !link);
  const noHub = !link && hub.installed === false;
  const download = hub.downloadUrl;
  // Open in Unity is off then too; this says why.
  if (!editor.version) return <div className="text-[13px] text-text-secondary">This project names no Unity version.</div>;
  if (editor.installed !== null)
    return (
      <div className="flex items-center gap-2 text-[13px] text-info">
        <Check aria-hidden="true" className="size-4" />
        Unity {editor.version} is installed.
      </div>
    );
  return (
    <div className="flex flex-wrap items-center gap-3 rounded-md border border-attention/40 bg-attention/[0.12] px-3.5 py-2.5 text-[13px] text-attention-text">
      <TriangleAlert aria-hidden="true" className="size-4 shrink-0" />
      <span className="min-w-0 flex-1">
        Unity {editor.version} is not installed yet.{noHub && " Unity Hub, which installs it, is not installed either."}
      </span>
      {link ? (
        <Button size="xs" variant="secondary" onClick={() => void openExternalUrl(link).catch((e) => console.error("open", e))}>
          Install with Unity Hub
        </Button>
      ) : noHub ? (
        download && (
          <Button size="xs" variant="secondary" onClick={() => getUnityHub(download)}>
            Get Unity Hub
          </Button>
        )
      ) : (
        <span>Install it from Unity Hub.</span>
      )}
    </div>
  );
}
