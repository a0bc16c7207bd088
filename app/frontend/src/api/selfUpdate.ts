// The launcher's own update: check, download, apply, and the one-line summary.
import { invokeCommand, listen } from "./bridge";
import { errorKinds } from "./errorKinds";
import type { SelfUpdateProgress, SelfUpdateStatus } from "./types";

export const checkSelfUpdate = () => invokeCommand("check_self_update");
export const downloadSelfUpdate = () => invokeCommand("download_self_update");

// Installs the update; the back end restarts the launcher, so in practice
// this never resolves. The progress listener goes away whatever happens.
export async function applySelfUpdate(onProgress?: (downloaded: number, total?: number | null) => void): Promise<void> {
  const off = await listen<SelfUpdateProgress>("self-update-progress", ({ payload }) => {
    if (payload.kind === "progress") onProgress?.(payload.downloaded, payload.content_length);
    else if (payload.kind === "finished") onProgress?.(payload.downloaded, payload.downloaded);
  });
  try {
    await invokeCommand("apply_self_update");
  } finally {
    await off();
  }
}

// The back end's answer when this build has no update key: not a failure,
// the build never takes self-updates. Its first words say so.
export const noSelfUpdatesText = errorKinds.no_self_updates;
export const takesNoSelfUpdates = (status: Partial<Pick<SelfUpdateStatus, "error">> | null | undefined): boolean =>
  !!status?.error?.startsWith(noSelfUpdatesText);

// The first rule that applies: checking, available, a build without
// self-updates, failed, up to date, unknown.
export function selfUpdateStatusText(
  status: Partial<Pick<SelfUpdateStatus, "available" | "latest_version" | "error">> | null | undefined,
  checking: boolean,
  lastCheckedAt?: number | null,
): string {
  if (checking) return "Checking…";
  if (status?.available) return status.latest_version ? `${status.latest_version} available` : "New version available";
  if (takesNoSelfUpdates(status)) return noSelfUpdatesText;
  if (status?.error) return "Check failed";
  if (lastCheckedAt != null) {
    const time = new Date(lastCheckedAt).toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit" });
    return `Up to date (checked ${time})`;
  }
  return "-";
}
