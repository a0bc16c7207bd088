// The speed limit as the back end holds it: read at mount, changed through
// `set_bandwidth_cap`, whose answer is the limit in force.
import { useCallback } from "react";
import { launcherApi } from "../api/launcherApi";
import { useQuery } from "../api/query";
import { settingsKey } from "../api/queryKeys";
import type { SettingsView } from "../api/types";

export function useSpeedLimit(): { limit: number | null; loaded: boolean; change: (next: number | null) => Promise<void> } {
  // Until the settings answer the input stays disabled.
  const settings = useQuery<SettingsView>(settingsKey, () => launcherApi.getSettings());
  const { setData } = settings;
  const change = useCallback(async (next: number | null) => setData(await launcherApi.setBandwidthCap(next)), [setData]);
  return { limit: settings.data?.bandwidth_cap_bytes_per_sec ?? null, loaded: settings.data !== undefined, change };
}
