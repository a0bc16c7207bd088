// A conversation's messages: one per seq, oldest first.
import type { Message } from "./chatTypes";
import { compareSeq } from "./seq";

export function mergeMessages(list: readonly Message[], incoming: readonly Message[]): Message[] {
  if (incoming.length === 0) return list as Message[];
  // Newer messages in order, the live case: they go at the end as they are.
  if (ascendingAfter(list.at(-1)?.seq ?? null, incoming)) return [...list, ...incoming];
  const bySeq = new Map<string, Message>();
  for (const m of list) bySeq.set(m.seq, m);
  for (const m of incoming) bySeq.set(m.seq, m);
  return [...bySeq.values()].sort((a, b) => compareSeq(a.seq, b.seq));
}

function ascendingAfter(last: string | null, incoming: readonly Message[]): boolean {
  let prev = last;
  for (const m of incoming) {
    if (prev !== null && compareSeq(prev, m.seq) >= 0) return false;
    prev = m.seq;
  }
  return true;
}

export const lastSeq = (list: readonly Message[]): string | null => list.at(-1)?.seq ?? null;

// Made once: a formatter costs far more to make than to use, and every
// message row shows a time.
let formats: { time: Intl.DateTimeFormat; dayAndTime: Intl.DateTimeFormat } | null = null;

export function messageTime(at: string, now: number = Date.now()): string {
  const when = new Date(at);
  if (Number.isNaN(when.getTime())) return "";
  formats ??= {
    time: new Intl.DateTimeFormat(undefined, { hour: "numeric", minute: "2-digit" }),
    dayAndTime: new Intl.DateTimeFormat(undefined, { month: "short", day: "numeric", hour: "numeric", minute: "2-digit" }),
  };
  if (when.toDateString() === new Date(now).toDateString()) return formats.time.format(when);
  return formats.dayAndTime.format(when);
}
