import type { AcceleratorStatus } from "./acceleratorTypes";

export interface AcceleratorDescription {
  tone: "muted" | "info" | "attention";
  title: string;
  detail: string;
}

export function describeAccelerator(view: AcceleratorStatus | null): AcceleratorDescription {
  if (!view) return { tone: "muted", title: "Checking", detail: "Looking for Unity Accelerator on this computer." };
  if (!view.local && view.endpoint) {
    return view.running
      ? { tone: "info", title: `Using ${view.endpoint}`, detail: "An Accelerator on another machine answers." }
      : {
          tone: "attention",
          title: `${view.endpoint} is not answering`,
          detail: "Projects point at an Accelerator elsewhere that could not be reached.",
        };
  }
  if (!view.installed) return { tone: "muted", title: "Not installed", detail: "Unity Accelerator was not found on this computer." };
  const suffix = view.version ? ` v${view.version.split("+")[0]}` : "";
  if (view.running) return { tone: "info", title: `Running${suffix}`, detail: `Listening on ${view.endpoint ?? ""}.` };
  const state = view.service?.state;
  return {
    tone: "attention",
    title: state === "pending" ? `Starting or stopping${suffix}` : `Installed, not running${suffix}`,
    detail:
      state === "stopped"
        ? "The service is stopped. Projects fall back to importing locally until it starts."
        : "Nothing answers on its port. Start the service, or check the dashboard.",
  };
}
