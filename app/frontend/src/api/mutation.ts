// The one way a component writes to the back end: a mutation tracks its own
// call, refreshes the queries it changes, and drops answers that arrive after
// the component went away, so no component keeps "gone" flags or its own
// busy and error states.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { invalidateQueries, type QueryKey } from "./query";

export interface Mutation<A extends unknown[], R> {
  // Runs the call; resolves with its answer, or undefined when it failed
  // (the failure is in `error`) or the component went away.
  run: (...args: A) => Promise<R | undefined>;
  busy: boolean;
  error: unknown;
  // The arguments of the last call that ran, e.g. to tell which row is busy.
  variables: A | undefined;
  // Forgets the last failure.
  reset: () => void;
}

export interface MutationOptions<R, A extends unknown[] = unknown[]> {
  // Queries the call changes (key prefixes), invalidated after a success.
  invalidates?: readonly QueryKey[];
  // Each gets the arguments of the call it answers, for calls that overlap.
  onSuccess?: (answer: R, ...args: A) => void;
  onError?: (error: unknown, ...args: A) => void;
  // While a call runs, another run is refused (it resolves undefined at
  // once): two clicks in the same moment send one command.
  exclusive?: boolean;
}

export function useMutation<A extends unknown[], R>(call: (...args: A) => Promise<R>, options: MutationOptions<R, A> = {}): Mutation<A, R> {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<unknown>(null);
  const [variables, setVariables] = useState<A | undefined>(undefined);
  const callRef = useRef(call);
  const optionsRef = useRef(options);
  const running = useRef(0);
  const live = useRef(true);

  // As in useQuery: current before any click can reach `run`.
  useLayoutEffect(() => {
    callRef.current = call;
    optionsRef.current = options;
  });

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const run = useCallback(async (...args: A): Promise<R | undefined> => {
    if (optionsRef.current.exclusive && running.current > 0) return undefined;
    running.current++;
    setVariables(args);
    setBusy(true);
    setError(null);
    try {
      const answer = await callRef.current(...args);
      const { invalidates, onSuccess } = optionsRef.current;
      if (invalidates) await invalidateQueries(invalidates);
      if (!live.current) return undefined;
      onSuccess?.(answer, ...args);
      return answer;
    } catch (e) {
      if (!live.current) return undefined;
      setError(e);
      optionsRef.current.onError?.(e, ...args);
      return undefined;
    } finally {
      if (--running.current === 0 && live.current) setBusy(false);
    }
  }, []);

  const reset = useCallback(() => setError(null), []);

  return { run, busy, error, variables, reset };
}
