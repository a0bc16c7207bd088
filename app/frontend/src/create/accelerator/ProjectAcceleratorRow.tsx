import { Zap } from "lucide-react";
import { useState } from "react";
import { useMutation } from "../../api/mutation";
import { Spinner } from "../../ui/spinner";
import { Button } from "../../ui/button";
import { InlineError } from "../../ui/values";
import { failureText } from "../../api/failureText";
import { acceleratorApi } from "./acceleratorApi";
import type { AcceleratorLinkResult } from "./acceleratorTypes";
import { useAcceleratorStatus } from "./useAcceleratorStatus";

export function linkMessage(result: AcceleratorLinkResult, path: string): string | null {
  const own = result.errors.find(([p]) => p === path);
  if (own) return own[1];
  return result.skipped.length > 0 ? "This project is open in Unity. Close it, then try again." : null;
}

// The project page's line about the project's Accelerator connection.
export function ProjectAcceleratorRow({ path }: { path: string }) {
  const { view, setView } = useAcceleratorStatus(true, true);
  // What the last connect or disconnect left to say.
  const [said, setSaid] = useState<string | null>(null);
  const connection = useMutation((connect: boolean) => (connect ? acceleratorApi.link(path) : acceleratorApi.unlinkProject(path)), {
    onSuccess: (result) => {
      setView(result.view);
      setSaid(linkMessage(result, path));
    },
  });
  const running = connection.busy;
  const message = failureText(connection.error) ?? said;
  const project = view?.projects.find((p) => p.path === path);
  if (!view || !view.endpoint || !project || !project.supported) return null;
  const run = (connect: boolean) => {
    setSaid(null);
    void connection.run(connect);
  };

  const text = project.linked
    ? `Unity Accelerator: connected as ${project.namespacePrefix ?? ""}${project.openInUnity ? " (applies when Unity reopens it)" : ""}`
    : project.openInUnity
      ? "Unity Accelerator: connects when this project is closed in Unity"
      : "Unity Accelerator: not connected";
  return (
    <div className="flex flex-col gap-1 text-[13px]">
      <div className="flex items-center gap-2">
        <Zap aria-hidden="true" className="size-4 text-info" />
        <span className="min-w-0 flex-1">{text}</span>
        <Button variant="secondary" size="xs" disabled={running || project.openInUnity} onClick={() => run(!project.linked)}>
          {running && <Spinner size={12} />}
          {project.linked ? "Disconnect" : "Connect"}
        </Button>
      </div>
      {message && <InlineError>{message}</InlineError>}
    </div>
  );
}
