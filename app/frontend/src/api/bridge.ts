// The page's side of the window shell's bridge. The shell injects
// `window.__ORVANE__` before any page script runs; everything the page asks
// of the back end goes through `invokeCommand`, typed by the contract, and
// events arrive through callback handles that `transformCallback` issues.
import type { CommandAnswer, CommandArgs, CommandName, EventName, EventPayload, Json } from "./generated/contract";
import { payloadReads } from "./payloads";

export type ListenTarget = { kind: "Any" } | { kind: "Window"; label: string };

export interface Delivery<T> {
  event: string;
  id: number;
  payload: T;
}

interface ShellBridge {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  transformCallback(fn: (value: unknown) => void): number;
  unregisterCallback(id: number): void;
  label: string;
}

declare global {
  interface Window {
    __ORVANE__?: ShellBridge;
  }
}

function bridge(): ShellBridge {
  const b = window.__ORVANE__;
  if (!b) throw new Error("the window shell's bridge is missing");
  return b;
}

function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return bridge().invoke(cmd, args) as Promise<T>;
}

// The arguments of a command: optional when it takes no required key.
type ArgsOf<C extends CommandName> = Record<string, never> extends CommandArgs<C> ? [args?: CommandArgs<C>] : [args: CommandArgs<C>];

// A command as the contract declares it: its arguments and its answer.
export function invokeCommand<C extends CommandName>(cmd: C, ...[args]: ArgsOf<C>): Promise<CommandAnswer<C>> {
  return invoke<CommandAnswer<C>>(cmd, (args ?? {}) as Record<string, unknown>);
}

// The commands whose answer the contract leaves as any JSON: they relay a
// service's answer, whose shape the caller knows by what it asked.
export type RelayCommand = { [C in CommandName]: Json extends CommandAnswer<C> ? C : never }[CommandName];

// Such a command, its answer read as the caller's type of it.
export function invokeRelay<T, C extends RelayCommand = RelayCommand>(cmd: C, ...[args]: ArgsOf<C>): Promise<T> {
  return invoke<T>(cmd, (args ?? {}) as Record<string, unknown>);
}

export function currentWindowLabel(): string {
  return bridge().label;
}

export async function listen<T>(
  event: string,
  handler: (delivery: Delivery<T>) => void,
  target: ListenTarget = { kind: "Any" },
): Promise<() => Promise<void>> {
  const b = bridge();
  // A delivery whose payload departs from the contract reaches no handler.
  const handlerId = b.transformCallback((value) => {
    const delivery = value as Delivery<T> | null;
    if (delivery && payloadReads(event, delivery.payload)) handler(delivery);
  });
  let eventId: number;
  try {
    eventId = await invokeCommand("plugin:event|listen", { event, target, handler: handlerId });
  } catch (e) {
    b.unregisterCallback(handlerId);
    throw e;
  }
  return async () => {
    b.unregisterCallback(handlerId);
    await invokeCommand("plugin:event|unlisten", { event, eventId });
  };
}

// A subscription to one event, typed by the contract: the callback gets the payload alone.
export const payloadSubscription =
  <E extends EventName>(event: E) =>
  (callback: (payload: EventPayload<E>) => void): Promise<() => Promise<void>> =>
    listen<EventPayload<E>>(event, (d) => callback(d.payload));

// The shell's window focus events, delivered to the current window.
export const FOCUS_EVENT = "orvane://focus";
export const BLUR_EVENT = "orvane://blur";

export async function onFocusChanged(callback: (focused: boolean) => void): Promise<() => Promise<void>> {
  const target: ListenTarget = { kind: "Window", label: currentWindowLabel() };
  const offFocus = await listen(FOCUS_EVENT, () => callback(true), target);
  let offBlur: () => Promise<void>;
  try {
    offBlur = await listen(BLUR_EVENT, () => callback(false), target);
  } catch (e) {
    await offFocus();
    throw e;
  }
  return async () => {
    await Promise.all([offFocus(), offBlur()]);
  };
}

// For effects that subscribe on mount: starts the subscription and returns
// the clean-up, which also removes a subscription whose listen completes
// only after the clean-up ran.
export function subscribeWhileMounted(
  start: () => Promise<() => Promise<void>>,
  onError: (e: unknown) => void = (e) => console.error("subscription failed", e),
): () => void {
  let gone = false;
  let off: (() => Promise<void>) | undefined;
  start().then(
    (unsubscribe) => {
      if (gone) unsubscribe().catch(onError);
      else off = unsubscribe;
    },
    (e) => {
      if (!gone) onError(e);
    },
  );
  return () => {
    gone = true;
    off?.().catch(onError);
    off = undefined;
  };
}
