// The speed limit as the back end holds it: read at mount, changed through
// `set_bandwidth_cap`, whose answer is the limit in force.
import { useCallback, useEffect, useState } from "react";
import { launcherApi } from "../api/launcherApi";
import type { SettingsView } from "../api/types";

export function useSpeedLimit(): { limit: number | null; loaded: boolean; change: (next: number | null) => Promise<void> } {
  const [limit, setLimit] = useState<number | null>(null);
  const [loaded, setLoaded] = useState(false);
  useEffect(() => {
    let gone = false;
    launcherApi.getSettings().then(
      (s) => {
        if (gone) return;
        setLimit(s.bandwidth_cap_bytes_per_sec ?? null);
        setLoaded(true);
      },
      // The input stays disabled for this mount.
      () => {},
    );
    return () => {
      gone = true;
    };
  }, []);
  const change = useCallback(async (next: number | null) => {
    const s = (await launcherApi.setBandwidthCap(next)) as unknown as SettingsView;
    setLimit(s.bandwidth_cap_bytes_per_sec ?? null);
  }, []);
  return { limit, loaded, change };
}
