// The game's launch modes and the chosen one, loaded while they are wanted
// and again whenever a job stops. Failures keep what was there.
import { useCallback } from "react";
import { useQuery } from "../api/query";
import { gameQueries } from "./gameQueries";

export function useLaunchProfiles(gameId: string, wanted: boolean, jobRunning: boolean) {
  // A job's start and end change what the game offers: each is a new load.
  const query = useQuery(gameQueries.launchProfiles(gameId, jobRunning), { enabled: wanted });
  const answer = query.data;
  // The user's pick holds until the next answer.
  const { setData } = query;
  const setProfileId = useCallback(
    (id: string) => setData((d) => ({ appId: gameId, profiles: d?.profiles ?? [], chosen: id })),
    [gameId, setData],
  );
  return { profiles: answer?.profiles ?? [], profileId: answer?.chosen ?? null, setProfileId };
}
