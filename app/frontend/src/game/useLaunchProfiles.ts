// The game's launch modes and the chosen one, loaded while they are wanted
// and again whenever a job stops. Failures keep what was there.
import { useCallback } from "react";
import { launcherApi } from "../api/launcherApi";
import { useQuery } from "../api/query";
import type { ProfileChoice } from "../api/types";
import { gameKeys } from "./gameQueries";

export interface ProfileChoices {
  appId: string;
  profiles: ProfileChoice[];
  // The saved mode when it is still offered, else the first one.
  chosen: string | null;
}

export async function loadProfileChoices(appId: string): Promise<ProfileChoices> {
  const profiles = await launcherApi.launchProfiles(appId);
  const saved = await launcherApi.getSelectedProfile(appId).catch(() => null);
  return { appId, profiles, chosen: profiles.some((p) => p.id === saved) ? saved : (profiles[0]?.id ?? null) };
}

export function useLaunchProfiles(gameId: string, wanted: boolean, jobRunning: boolean) {
  // A job's start and end change what the game offers: each is a new load.
  const query = useQuery([...gameKeys.launchProfiles(gameId), jobRunning], () => loadProfileChoices(gameId), { enabled: wanted });
  const answer = query.data;
  // The user's pick holds until the next answer.
  const { setData } = query;
  const setProfileId = useCallback(
    (id: string) => setData((d) => ({ appId: gameId, profiles: d?.profiles ?? [], chosen: id })),
    [gameId, setData],
  );
  return { profiles: answer?.profiles ?? [], profileId: answer?.chosen ?? null, setProfileId };
}
