import { useCallback, useEffect, useRef, useState } from "react";
import { subscribeWhileMounted } from "../../api/bridge";
import { errorText } from "../../state/launcherCore";
import { acceleratorApi, onAcceleratorChanged } from "./acceleratorApi";
import type { AcceleratorStatus } from "./acceleratorTypes";

export interface AcceleratorStatusHook {
  view: AcceleratorStatus | null;
  error: string | null;
  loading: boolean;
  busy: string | null;
  reload: () => Promise<void>;
  apply: (label: string, action: () => Promise<AcceleratorStatus>) => Promise<boolean>;
  setView: (view: AcceleratorStatus) => void;
  setError: (error: string | null) => void;
}

// The Accelerator's status, read again whenever the back end says it changed.
export function useAcceleratorStatus(enabled = true, light = false): AcceleratorStatusHook {
  const [view, setView] = useState<AcceleratorStatus | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);
  const [busy, setBusy] = useState<string | null>(null);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const reload = useCallback(async () => {
    if (!enabled) return;
    setLoading(true);
    try {
      const v = await acceleratorApi.status(light);
      if (!mounted.current) return;
      setView(v);
      setError(null);
    } catch (e) {
      if (mounted.current) setError(errorText(e));
    } finally {
      if (mounted.current) setLoading(false);
    }
  }, [enabled, light]);

  useEffect(() => {
    void reload();
    if (!enabled) return;
    return subscribeWhileMounted(() => onAcceleratorChanged(() => void reload()));
  }, [enabled, reload]);

  const apply = useCallback(async (label: string, action: () => Promise<AcceleratorStatus>) => {
    setBusy(label);
    setError(null);
    try {
      const v = await action();
      if (mounted.current) setView(v);
      return true;
    } catch (e) {
      if (mounted.current) setError(errorText(e));
      return false;
    } finally {
      if (mounted.current) setBusy(null);
    }
  }, []);

  return { view, error, loading, busy, reload, apply, setView, setError };
}
