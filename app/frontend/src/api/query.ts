// The one way a component reads from and writes to the back end. A query
// loads while it is wanted and again when its key changes or a mutation
// names it; a mutation tracks its own call. Both drop answers that arrive
// after the component went away or after a newer call started, so no
// component keeps "gone" flags or its own loading and error states.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";

export type QueryKey = readonly unknown[];

export interface Query<T> {
  // The last answer; kept while a reload runs and when it fails.
  data: T | undefined;
  // The last load's failure, cleared when a load succeeds.
  error: unknown;
  // True from the start of a load until its answer (or failure) is applied.
  loading: boolean;
  // Loads again; resolves when the answer is applied (or dropped). `fresh`
  // reaches the loader, for sources that can be told to skip their cache.
  refresh: (fresh?: boolean) => Promise<void>;
  // Replaces the answer locally, e.g. with what a mutation returned; being
  // fresh, it clears the last load's failure.
  setData: (next: T | ((current: T | undefined) => T)) => void;
}

export interface QueryOptions<T> {
  // While false nothing loads and the last answer stays.
  enabled?: boolean;
  // The answer before the first load ends.
  initialData?: T;
  // Once an answer for the key is in, the query does not load it again when
  // it is enabled again (a refresh still does).
  once?: boolean;
}

// Every mounted query by the text of its key, so that a mutation can ask
// the ones it changed to load again.
const mounted = new Map<string, Set<() => Promise<void>>>();

function keyText(key: QueryKey): string {
  return JSON.stringify(key);
}

function startsWith(key: string, prefix: string): boolean {
  // Both are JSON arrays: a prefix matches whole elements only.
  return key === prefix || key.startsWith(prefix.slice(0, -1) + ",");
}

// Loads every mounted query whose key begins with one of `prefixes`.
export async function refreshQueries(prefixes: readonly QueryKey[]): Promise<void> {
  const texts = prefixes.map(keyText);
  const due: Promise<void>[] = [];
  for (const [key, loaders] of mounted) {
    if (!texts.some((t) => startsWith(key, t))) continue;
    for (const load of loaders) due.push(load());
  }
  await Promise.all(due);
}

export function useQuery<T>(key: QueryKey, load: (fresh: boolean) => Promise<T>, options: QueryOptions<T> = {}): Query<T> {
  const { enabled = true, initialData, once = false } = options;
  const text = keyText(key);
  const [data, setDataState] = useState<T | undefined>(initialData);
  const [error, setError] = useState<unknown>(null);
  const [loading, setLoading] = useState(enabled);
  const loadRef = useRef(load);
  const latest = useRef(0);
  const live = useRef(true);
  const keyRef = useRef(text);
  // The key whose answer is shown, for `once`.
  const answered = useRef<string | null>(null);

  // Kept current in the commit itself: a click that comes before React runs
  // its passive effects must not start a call with the last render's values.
  useLayoutEffect(() => {
    loadRef.current = load;
    keyRef.current = text;
  });

  const refresh = useCallback(async (fresh = false) => {
    const call = ++latest.current;
    const asked = keyRef.current;
    setLoading(true);
    try {
      const answer = await loadRef.current(fresh);
      if (!live.current || call !== latest.current) return;
      answered.current = asked;
      setDataState(answer);
      setError(null);
    } catch (e) {
      if (!live.current || call !== latest.current) return;
      setError(e);
    } finally {
      if (live.current && call === latest.current) setLoading(false);
    }
  }, []);

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  useEffect(() => {
    if (!enabled) {
      // A load that was running when the query stopped being wanted is dropped.
      latest.current++;
      setLoading(false);
      return;
    }
    let loaders = mounted.get(text);
    if (!loaders) mounted.set(text, (loaders = new Set()));
    loaders.add(refresh);
    if (!once || answered.current !== text) void refresh();
    return () => {
      loaders.delete(refresh);
      if (loaders.size === 0) mounted.delete(text);
    };
  }, [text, enabled, once, refresh]);

  const setData = useCallback((next: T | ((current: T | undefined) => T)) => {
    // A local answer wins over a load still on its way.
    latest.current++;
    answered.current = keyRef.current;
    setLoading(false);
    setError(null);
    setDataState((current) => (typeof next === "function" ? (next as (c: T | undefined) => T)(current) : next));
  }, []);

  return { data, error, loading, refresh, setData };
}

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
  // Queries to load again after a success (key prefixes).
  refreshes?: readonly QueryKey[];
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
      const { refreshes, onSuccess } = optionsRef.current;
      if (refreshes) await refreshQueries(refreshes);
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
