import { useCallback, useEffect } from "react";
import { subscribeWhileMounted } from "../../api/bridge";
import { useQuery } from "../../api/query";
import { useMutation } from "../../api/mutation";
import { kpmQueries } from "../kpmQueries";
import { failureText } from "../../api/failureText";
import { onAcceleratorChanged } from "./acceleratorApi";
import type { AcceleratorStatus } from "./acceleratorTypes";

export interface AcceleratorStatusHook {
  view: AcceleratorStatus | null;
  error: string | null;
  loading: boolean;
  busy: string | null;
  reload: () => Promise<void>;
  apply: (label: string, action: () => Promise<AcceleratorStatus>) => Promise<boolean>;
  setView: (view: AcceleratorStatus) => void;
}

// The Accelerator's status, read again whenever the back end says it changed.
export function useAcceleratorStatus(enabled = true, light = false): AcceleratorStatusHook {
  const status = useQuery(kpmQueries.acceleratorStatus(light), { enabled });
  const { refresh, setData } = status;
  // The label names the action while it runs; its answer is the new status.
  const applying = useMutation((_label: string, action: () => Promise<AcceleratorStatus>) => action(), { onSuccess: setData });
  const { reset } = applying;

  // A fresh read is the status now: an action's earlier failure goes with it.
  const reload = useCallback(async () => {
    if (!enabled) return;
    reset();
    await refresh();
  }, [enabled, reset, refresh]);

  useEffect(() => {
    if (!enabled) return;
    return subscribeWhileMounted(() => onAcceleratorChanged(() => void reload()));
  }, [enabled, reload]);

  const { run } = applying;
  const apply = useCallback(
    async (label: string, action: () => Promise<AcceleratorStatus>) => (await run(label, action)) !== undefined,
    [run],
  );

  return {
    view: status.data ?? null,
    error: failureText(applying.error, status.error),
    loading: status.loading,
    busy: applying.busy ? applying.variables![0] : null,
    reload,
    apply,
    setView: setData,
  };
}
