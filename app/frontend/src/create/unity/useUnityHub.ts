import { openExternalUrl } from "../../api/links";
import { useQuery } from "../../api/query";
import { kpmQueries } from "../kpmQueries";

export interface UnityHubState {
  // Null while unknown (not read yet, or the read failed).
  installed: boolean | null;
  // Where Unity offers the Hub for download; what the Unity tab's "Get Unity Hub" opens.
  downloadUrl: string | null;
}

// The Unity tab's reading of Unity Hub, shared through its query.
export function useUnityHub(enabled = true): UnityHubState {
  const unity = useQuery(kpmQueries.unity, { enabled });
  const hub = unity.data?.hub;
  return { installed: hub ? hub.installed : null, downloadUrl: hub?.downloadUrl ?? null };
}

export const getUnityHub = (url: string) => void openExternalUrl(url).catch((e) => console.error("open", e));
