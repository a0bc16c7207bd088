// The one way a component reads from the back end (api/mutation.ts is the
// way it writes). Answers live in one cache (TanStack Query's) by key: every
// component on a key shares its answer and its load, so N components showing
// one resource make one call, and a change one of them makes reaches all. A
// query loads while it is wanted and again when its key changes or a
// mutation invalidates it. It drops answers that arrive after the component
// went away or after a newer call started, so no component keeps "gone"
// flags or its own loading and error states. What is here is what TanStack
// Query does not do: an endpoint's key and loader made once, a refresh that
// asks its loader for a fresh answer, and a mount that takes the answer
// another component shows.
import {
  hashKey,
  keepPreviousData,
  notifyManager,
  QueryClient,
  queryOptions,
  useQuery as useCachedQuery,
  type Query as CachedQuery,
  type QueryFunction,
} from "@tanstack/react-query";
import { useCallback, useLayoutEffect, useRef, useState } from "react";

export type QueryKey = readonly unknown[];

export interface Query<T> {
  // The last answer; kept while a reload runs and when it fails.
  data: T | undefined;
  // The last load's failure, cleared when a load succeeds.
  error: unknown;
  // True from the start of a load until its answer (or failure) is applied.
  loading: boolean;
  // When the shown answer came (loaded or set), 0 before the first.
  updatedAt: number;
  // Loads again; resolves when the answer is applied (or dropped). `fresh`
  // reaches the loader, for sources that can be told to skip their cache.
  refresh: (fresh?: boolean) => Promise<void>;
  // Replaces the answer locally, e.g. with what a mutation returned; being
  // fresh, it clears the last load's failure.
  setData: (next: T | ((current: T | undefined) => T)) => void;
}

export interface QueryOptions {
  // While false nothing loads and the last answer stays.
  enabled?: boolean;
  // Once an answer for the key is in, the query does not load it again when
  // it is enabled again (a refresh still does).
  once?: boolean;
}

// The page's cache. The bridge is no network: no retries, no pause while
// offline, and no reload on focus (the back end's events say what changed).
export const queryClient = new QueryClient({
  defaultOptions: {
    queries: { retry: false, networkMode: "always", refetchOnWindowFocus: false, refetchOnReconnect: false, staleTime: 0 },
  },
});

// An answer reaches the components at once, as a state update would, not a
// task later.
notifyManager.setScheduler((notify) => notify());

// Keys whose next load was asked for fresh (the loader may skip its own cache).
// TanStack Query gives a load no word from the refresh that started it.
const freshAsked = new Set<string>();

// One endpoint's query: its key and its loader, made once beside the wrapper
// it calls, so every screen showing the answer reads it the same way.
export type Endpoint<T> = { queryKey: QueryKey; queryFn: QueryFunction<T, QueryKey> };

// The query of a key and its loader. `fresh` reaches the loader when a
// refresh asked for it, for sources that can be told to skip their cache.
// Taking the abort signal tells the cache that a load nobody waits for any
// more may be dropped: the last component on a key going away (or moving to
// another key) drops its answer, as a newer call does.
export function endpoint<T>(queryKey: QueryKey, load: (fresh: boolean) => Promise<T>): Endpoint<T> {
  const queryFn: QueryFunction<T, QueryKey> = ({ queryKey, signal }) =>
    signal.aborted ? Promise.reject(signal.reason) : load(freshAsked.delete(hashKey(queryKey)));
  return { ...queryOptions({ queryKey, queryFn }), queryFn };
}

// Whether a component other than `asker` shows the key's answer: then it is
// current (events and mutations keep it so), and a newcomer takes it.
// TanStack Query's own mount rule reloads whatever is stale on each mount.
function shownElsewhere<T>(query: CachedQuery<T>, asker: symbol | null): boolean {
  if (query.state.data === undefined || query.state.isInvalidated) return false;
  return query.observers.some((o) => o.options.meta?.shower !== asker && o.options.enabled !== false);
}

// The endpoint's answer outside a component: the shown one, else a load
// (shared with one already on its way).
export function loadShared<T>(query: Endpoint<T>): Promise<T> {
  const cached = queryClient.getQueryCache().find<T>({ queryKey: query.queryKey, exact: true });
  if (cached && shownElsewhere(cached, null)) return Promise.resolve(cached.state.data as T);
  return queryClient.fetchQuery(query);
}

// Loads again every shown query whose key begins with one of `prefixes`,
// and marks the rest out of date, so the next screen to show them loads.
export async function invalidateQueries(prefixes: readonly QueryKey[]): Promise<void> {
  await Promise.all(prefixes.map((queryKey) => queryClient.invalidateQueries({ queryKey })));
}

export function useQuery<T>(query: Endpoint<T>, options: QueryOptions = {}): Query<T> {
  const { enabled = true, once = false } = options;
  const queryRef = useRef(query);
  // Kept current in the commit itself: a click that comes before React runs
  // its passive effects must not start a call with the last render's values.
  useLayoutEffect(() => {
    queryRef.current = query;
  });
  const [queryFn] = useState(() => {
    const current: QueryFunction<T, QueryKey> = (context) => queryRef.current.queryFn(context);
    return current;
  });
  // Showing a key loads it, unless another component shows it already.
  const [me] = useState(() => Symbol("shower"));
  // A new key shows the last key's answer until its own arrives.
  const q = useCachedQuery<T>(
    {
      queryKey: query.queryKey,
      queryFn,
      enabled,
      staleTime: once ? Infinity : 0,
      placeholderData: keepPreviousData,
      meta: { shower: me },
      refetchOnMount: (cached) => !shownElsewhere(cached, me),
    },
    queryClient,
  );

  const refresh = useCallback(
    async (fresh = false) => {
      const { queryKey } = queryRef.current;
      // A refresh wants a new answer, not the one already on its way.
      void queryClient.cancelQueries({ queryKey, exact: true });
      if (fresh) freshAsked.add(hashKey(queryKey));
      try {
        await queryClient.fetchQuery({ queryKey, queryFn, staleTime: 0 });
      } catch {
        // The failure is in `error`.
      } finally {
        if (fresh) freshAsked.delete(hashKey(queryKey));
      }
    },
    [queryFn],
  );

  const setData = useCallback((next: T | ((current: T | undefined) => T)) => {
    const { queryKey } = queryRef.current;
    // A local answer wins over a load still on its way.
    void queryClient.cancelQueries({ queryKey, exact: true });
    queryClient.setQueryData<T>(queryKey, (current) => (typeof next === "function" ? (next as (c: T | undefined) => T)(current) : next));
  }, []);

  return { data: q.data, error: q.error, loading: q.isFetching, updatedAt: q.dataUpdatedAt, refresh, setData };
}
