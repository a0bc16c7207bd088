// Whether the launcher reaches its servers, as the back end's own requests
// find (the connectivity event: a failed lookup, a server not reached, a
// download silent past its limit, the chat socket lost; back to online at
// the next answer). One store for the page: the sidebar's presence line, the
// friends' dots and the job's progress read it here.
import { useSyncExternalStore } from "react";
import { payloadSubscription, subscribeWhileMounted } from "../api/bridge";
import type { ConnectivityStatus, ConnectivityThrottle } from "../api/types";

export const onConnectivity = payloadSubscription("connectivity");

// A server that asked the launcher to wait: its words, and when the launcher
// goes on. Reachable meanwhile; neither offline nor the user's connection.
export type Throttle = ConnectivityThrottle;

// The event as the page reads it: a throttle comes with it only while one holds.
export type Reach = ConnectivityStatus;

// Until the back end says otherwise (it speaks on a change only), online.
const unknown: Reach = { online: true, reason: null, throttle: null };

let current: Reach = unknown;
const listeners = new Set<() => void>();
let stop: (() => void) | null = null;

const throttleOf = (r: Reach): Throttle | null =>
  r.throttle && typeof r.throttle.words === "string" && r.throttle.words !== "" ? r.throttle : null;

function take(payload: ConnectivityStatus) {
  const throttle = throttleOf(payload);
  const next: Reach = { online: payload.online, reason: payload.reason ?? null, throttle };
  const was = throttleOf(current);
  if (
    next.online === current.online &&
    next.reason === current.reason &&
    throttle?.words === was?.words &&
    throttle?.resume_at_ms === was?.resume_at_ms
  )
    return;
  current = next;
  for (const listener of listeners) listener();
}

// The event is listened to while anything shows the state; after a pause in
// listening nothing is known again.
function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  if (!stop) stop = subscribeWhileMounted(() => onConnectivity(take));
  return () => {
    listeners.delete(listener);
    if (listeners.size > 0 || !stop) return;
    stop();
    stop = null;
    current = unknown;
  };
}

const snapshot = () => current;

export function useConnectivity(): Reach {
  return useSyncExternalStore(subscribe, snapshot, snapshot);
}

// The presence line's words.
export const reachWords = (online: boolean, throttled = false): string =>
  !online ? "Offline — retrying" : throttled ? "Asked to wait" : "Online";
