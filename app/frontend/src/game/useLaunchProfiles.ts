// The game's launch modes and the chosen one, loaded while they are wanted
// and again whenever a job stops. Failures keep what was there.
import { useEffect, useState } from "react";
import { launcherApi } from "../api/launcherApi";
import type { ProfileChoice } from "../api/types";

export function useLaunchProfiles(gameId: string, wanted: boolean, jobRunning: boolean) {
  const [profiles, setProfiles] = useState<ProfileChoice[]>([]);
  const [profileId, setProfileId] = useState<string | null>(null);

  useEffect(() => {
    if (!wanted) return;
    let gone = false;
    void (async () => {
      try {
        const list = await launcherApi.launchProfiles(gameId);
        if (gone) return;
        const saved = await launcherApi.getSelectedProfile(gameId).catch(() => null);
        if (gone) return;
        setProfiles(list);
        setProfileId(list.some((p) => p.id === saved) ? saved : (list[0]?.id ?? null));
      } catch {
        // The previous list stays.
      }
    })();
    return () => void (gone = true);
  }, [gameId, wanted, jobRunning]);

  return { profiles, profileId, setProfileId };
}
