import { kpmQueries, type KpmPrefsView } from "../create";
import { useQuery } from "../api/query";
import { useMutation } from "../api/mutation";
import { errorText } from "../api/errorText";

// The package manager's preferences for one card; every change's answer replaces them.
export function useKpmPrefs() {
  const prefs = useQuery(kpmQueries.prefs);
  const change = useMutation((action: () => Promise<KpmPrefsView>) => action(), { onSuccess: prefs.setData });
  const failure = change.error ?? prefs.error;
  return { prefs: prefs.data ?? null, error: failure ? errorText(failure) : null, busy: change.busy, run: change.run };
}
