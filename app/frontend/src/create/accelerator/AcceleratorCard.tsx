import { CircleCheck, CircleDashed, RefreshCw, TriangleAlert } from "lucide-react";
import { useState } from "react";
import { Spinner } from "../../ui/spinner";
import { Button } from "../../ui/button";
import { mergeClasses } from "../../ui/mergeClasses";
import { Switch } from "../../ui/switch";
import { KpmErrorBox } from "../shared/KpmErrorBox";
import { KpmSection } from "../shared/KpmSection";
import { acceleratorApi } from "./acceleratorApi";
import { AcceleratorCachePanel } from "./AcceleratorCachePanel";
import { AcceleratorSetupDialog } from "./AcceleratorSetupDialog";
import { describeAccelerator } from "./describeAccelerator";
import { useAcceleratorStatus } from "./useAcceleratorStatus";

const toneText = { muted: "text-text-muted", info: "text-info", attention: "text-attention-text" } as const;
const toneIcon = { muted: CircleDashed, info: CircleCheck, attention: TriangleAlert } as const;

// The Unity tab's Accelerator section.
export function AcceleratorCard() {
  const { view, error, loading, busy, reload, apply, setView } = useAcceleratorStatus();
  const [setupOpen, setSetupOpen] = useState(false);
  const d = describeAccelerator(view);
  const Icon = toneIcon[d.tone];
  const available = !!view && (view.installed || (!view.local && !!view.endpoint));
  const serviceButton = view && view.installed && view.local && view.service && view.platform === "windows";
  const serviceRunning = view?.service?.state === "running";

  return (
    <KpmSection
      title="Unity Accelerator"
      actions={
        <Button variant="ghost" size="xs" disabled={loading || busy !== null} onClick={() => void reload()}>
          {loading ? <Spinner size={12} /> : <RefreshCw aria-hidden="true" />}
          Refresh
        </Button>
      }
    >
      <p className="text-[13px] text-text-secondary">
        Unity's cache for imported assets, compiled shaders and compressed textures, running on this computer. Projects the launcher
        connects to it import faster and share work with each other.
      </p>
      <KpmErrorBox error={error} />
      <div className="flex flex-wrap items-center gap-3" data-testid="accelerator-status">
        <Icon aria-hidden="true" className={mergeClasses("size-4", toneText[d.tone])} />
        <span className="flex min-w-0 flex-1 flex-col">
          <span className={mergeClasses("font-bold", toneText[d.tone])}>{d.title}</span>
          <span className="text-[12px] text-text-secondary">{d.detail}</span>
        </span>
        {view && !view.installed && view.local && (
          <Button variant="action" size="sm" onClick={() => setSetupOpen(true)}>
            Set up Unity Accelerator
          </Button>
        )}
        {serviceButton && (
          <Button
            variant="secondary"
            size="sm"
            disabled={busy !== null}
            onClick={() =>
              void apply(serviceRunning ? "Stopping" : "Starting", () => acceleratorApi.service(serviceRunning ? "stop" : "start"))
            }
          >
            {busy === "Stopping" || busy === "Starting" ? busy : serviceRunning ? "Stop" : "Start"}
          </Button>
        )}
        {view?.dashboardUrl && (
          <Button variant="ghost" size="sm" onClick={() => void acceleratorApi.open("dashboard").catch((e) => console.error("open", e))}>
            Dashboard
          </Button>
        )}
      </div>
      {view && available && (
        <div className="flex items-center gap-3 text-[13px]">
          <span className="flex min-w-0 flex-1 flex-col">
            <span className="font-bold">Use it for my projects</span>
            <span className="text-text-secondary">
              {view.prefs.enabled
                ? `${view.linkedCount} of ${view.projects.length} projects connected${view.endpoint ? ` to ${view.endpoint}` : ""}. New projects join automatically.`
                : "Off: projects keep their own Accelerator settings."}
            </span>
          </span>
          <Switch
            aria-label="Use it for my projects"
            checked={view.prefs.enabled}
            disabled={busy !== null}
            onCheckedChange={(on) => void apply("Updating", () => acceleratorApi.setPrefs({ enabled: on }))}
          />
          <Button variant="ghost" size="xs" onClick={() => setSetupOpen(true)}>
            Options
          </Button>
        </div>
      )}
      {view && view.installed && view.local && <AcceleratorCachePanel view={view} onChanged={setView} compact />}
      {view && !view.installed && (
        <p className="type-small">
          Unity Accelerator is Unity's software, under Unity's Terms of Service. Setup downloads Unity's own installer from Unity and runs
          it unchanged, after showing you those terms.
        </p>
      )}
      {setupOpen && view && (
        <AcceleratorSetupDialog
          view={view}
          onChanged={setView}
          onClose={() => {
            setSetupOpen(false);
            void reload();
          }}
        />
      )}
    </KpmSection>
  );
}
