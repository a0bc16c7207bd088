// The speed limit as the back end holds it: read at mount, changed through
// `set_bandwidth_cap`, whose answer is the limit in force.
import { useCallback } from "react";
import { gameApi } from "./gameApi";
import { useSettingsRecord } from "../state/sharedQueries";

export function useSpeedLimit(): { limit: number | null; loaded: boolean; change: (next: number | null) => Promise<void> } {
  // Until the settings answer the input stays disabled.
  const settings = useSettingsRecord();
  const { setData } = settings;
  const change = useCallback(async (next: number | null) => setData(await gameApi.setBandwidthCap(next)), [setData]);
  return { limit: settings.data?.bandwidth_cap_bytes_per_sec ?? null, loaded: settings.data !== undefined, change };
}
