import type { ReactNode } from "react";
import type { AcceleratorInstallResult } from "../acceleratorTypes";

// What the installer's run came to, as the step tells it.
export function installOutcomeText(o: AcceleratorInstallResult): { tone: "info" | "default" | "attention"; text: ReactNode } {
  switch (o.status) {
    case "installed":
      return {
        tone: "info",
        text: `Unity Accelerator is installed and running${o.view.endpoint ? ` on ${o.view.endpoint}` : ""}. Your projects are being connected.`,
      };
    case "finished":
      return {
        tone: "attention",
        text: `Unity's installer finished (exit code ${o.exitCode ?? "unknown"}) but no Accelerator was found afterwards. If you cancelled it, run it again; otherwise check the install folder and Unity's installer log in your temp folder.`,
      };
    case "cancelled":
      return { tone: "default", text: "The administrator prompt was dismissed, so nothing was installed." };
    case "notDownloaded":
      return { tone: "attention", text: "The installer is not downloaded yet. Go back a step." };
    case "unverified":
      return { tone: "attention", text: `The downloaded file is not signed by Unity, so it was not run: ${o.reason}. Download it again.` };
    case "unsupported":
      return {
        tone: "default",
        text: (
          <>
            Run the installer yourself: <code className="font-mono">{o.command}</code>
          </>
        ),
      };
  }
}
