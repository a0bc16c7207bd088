// Whether the launcher reaches its servers, as the back end's own requests
// find (the connectivity event: a failed lookup, a server not reached, a
// download silent past its limit, the chat socket lost; back to online at
// the next answer). One store for the page: the sidebar's presence line, the
// friends' dots and the job's progress read it here.
import { useSyncExternalStore } from "react";
import { payloadSubscription, subscribeWhileMounted } from "../api/bridge";
import type { ConnectivityStatus } from "../api/types";

export const onConnectivity = payloadSubscription("connectivity");

// Until the back end says otherwise (it speaks on a change only), online.
const unknown: ConnectivityStatus = { online: true, reason: null, throttle: null };

let current = unknown;
const listeners = new Set<() => void>();
let stop: (() => void) | null = null;

function take(next: ConnectivityStatus) {
  if (next.online === current.online && next.reason === current.reason) return;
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

export function useConnectivity(): ConnectivityStatus {
  return useSyncExternalStore(subscribe, snapshot, snapshot);
}

// The presence line's words.
export const reachWords = (online: boolean): string => (online ? "Online" : "Offline — retrying");
