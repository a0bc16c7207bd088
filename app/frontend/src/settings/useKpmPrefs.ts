import { useCallback, useEffect, useState } from "react";
import { kpmApi, type KpmPrefsView } from "../create";
import { errorText } from "../state/launcherCore";

// The package manager's preferences for one card; every change's answer replaces them.
export function useKpmPrefs() {
  const [prefs, setPrefs] = useState<KpmPrefsView | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    let current = true;
    kpmApi.prefs().then(
      (p) => current && setPrefs(p),
      (e) => current && setError(errorText(e)),
    );
    return () => {
      current = false;
    };
  }, []);
  const run = useCallback(async (action: () => Promise<KpmPrefsView>) => {
    setBusy(true);
    setError(null);
    try {
      setPrefs(await action());
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  }, []);
  return { prefs, error, busy, run };
}
