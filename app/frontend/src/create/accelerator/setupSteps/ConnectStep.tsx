// The last step: the switches that point the projects at the Accelerator.
import { Check } from "lucide-react";
import type { ReactNode } from "react";
import { Button } from "../../../ui/button";
import { Switch } from "../../../ui/switch";
import { acceleratorApi } from "../acceleratorApi";
import type { AcceleratorStatus } from "../acceleratorTypes";
import type { StepProps } from "./setupAction";

function projectStatus(p: AcceleratorStatus["projects"][number]): string {
  if (p.error) return "not a Unity project";
  if (!p.supported) return "Unity too old";
  if (p.openInUnity) return "open in Unity, connects when closed";
  return p.linked ? (p.namespacePrefix ?? "") : "not connected";
}

export function ConnectStep({ view, busy, run, onClose }: StepProps & { onClose: () => void }) {
  const available = view.installed || (!view.local && !!view.endpoint);
  const set = (update: Parameters<typeof acceleratorApi.setPrefs>[0]) => void run(() => acceleratorApi.setPrefs(update));
  const rows: [string, ReactNode, boolean, (on: boolean) => void, boolean][] = [
    [
      "Use Unity Accelerator for my projects",
      available
        ? `${view.linkedCount} of ${view.projects.length} connected${view.endpoint ? ` to ${view.endpoint}` : ""}.`
        : "Install the Accelerator first, or set an address in Settings.",
      view.prefs.enabled,
      (on) => set({ enabled: on }),
      busy || !available,
    ],
    [
      "Also cache import results",
      "Reuses whole imports between your projects. Unity 6.5 turns this off for new projects because results can differ between machines; on one PC it is the biggest saving.",
      view.prefs.importResultCaching,
      (on) => set({ importResultCaching: on }),
      busy,
    ],
    [
      "Separate cache per project",
      "Off: projects on the same Unity version share one cache, so identical assets import once. On: each project keeps its own, as Unity recommends for teams.",
      view.prefs.perProjectNamespaces,
      (on) => set({ perProjectNamespaces: on }),
      busy,
    ],
  ];
  return (
    <div className="flex flex-col gap-3 text-[14px]">
      <h3 className="type-card-title">Connect your projects</h3>
      <p className="text-text-secondary">
        With this on, every Unity project the launcher knows is pointed at the Accelerator through its own Project Settings, and new
        projects join as you create or add them. Projects open in Unity right now are connected once they close.
      </p>
      {rows.map(([title, detail, on, change, disabled]) => (
        <div key={title} className="flex items-start gap-3">
          <span className="flex min-w-0 flex-1 flex-col">
            <span className="font-bold">{title}</span>
            <span className="text-[12px] text-text-secondary">{detail}</span>
          </span>
          <Switch aria-label={title} checked={on} disabled={disabled} onCheckedChange={change} />
        </div>
      ))}
      <ul className="flex max-h-40 flex-col gap-1 overflow-y-auto text-[13px]">
        {view.projects.map((p) => (
          <li key={p.path} className="flex items-center gap-2">
            {p.linked ? <Check aria-hidden="true" className="size-3.5 text-info" /> : <span className="size-3.5" />}
            <span className="font-bold">{p.name}</span>
            <span className="text-text-muted">{projectStatus(p)}</span>
          </li>
        ))}
      </ul>
      <div className="flex justify-end gap-2">
        {view.prefs.enabled && available && (
          <Button variant="secondary" disabled={busy} onClick={() => void run(async () => (await acceleratorApi.link(null)).view)}>
            Connect now
          </Button>
        )}
        <Button onClick={onClose}>Done</Button>
      </div>
    </div>
  );
}
