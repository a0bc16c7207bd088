import type { AcceleratorStatus } from "./acceleratorTypes";

// The command line to run Unity's installer by hand where the launcher cannot.
export function manualInstallCommand(view: AcceleratorStatus): string {
  if (view.platform === "macos") {
    const app = view.release.fileName.replace(/\.dmg$/i, ".app");
    return `sudo "/Volumes/Unity Accelerator/${app}/Contents/MacOS/installbuilder.sh" --mode text`;
  }
  return `sudo "${view.installerPath ?? view.release.fileName}" --mode text`;
}

export const acceleratorSetupSteps = [
  { id: "about", label: "Unity's terms" },
  { id: "download", label: "Download" },
  { id: "install", label: "Install" },
  { id: "connect", label: "Connect projects" },
] as const;

export type SetupStep = (typeof acceleratorSetupSteps)[number]["id"];

export const firstSetupStep = (view: AcceleratorStatus): SetupStep =>
  view.installed ? "connect" : view.termsAccepted ? "download" : "about";

// On Windows a download made in this step must be Unity's own file.
export function canContinueFromDownload(
  view: AcceleratorStatus,
  download: { signature: { unity: boolean } } | null,
  downloading: boolean,
): boolean {
  if (downloading) return false;
  if (!download && !view.installerPath) return false;
  if (download && view.platform === "windows" && !download.signature.unity) return false;
  return true;
}

export const canStartInstall = (mode: "unattended" | "interactive", user: string, password: string, running: boolean) =>
  !running && (mode === "interactive" || (user.trim() !== "" && password.length >= 8));
