// A conversation's messages: one per seq, oldest first.
import type { Message } from "./chatTypes";
import { compareSeq } from "./seq";

export function mergeMessages(list: readonly Message[], incoming: readonly Message[]): Message[] {
  if (incoming.length === 0) return list as Message[];
  const bySeq = new Map<string, Message>();
  for (const m of list) bySeq.set(m.seq, m);
  for (const m of incoming) bySeq.set(m.seq, m);
  return [...bySeq.values()].sort((a, b) => compareSeq(a.seq, b.seq));
}

export const lastSeq = (list: readonly Message[]): string | null => list.at(-1)?.seq ?? null;

export function messageTime(at: string, now: number = Date.now()): string {
  const when = new Date(at);
  if (Number.isNaN(when.getTime())) return "";
  if (when.toDateString() === new Date(now).toDateString())
    return when.toLocaleTimeString(undefined, { hour: "numeric", minute: "2-digit" });
  return when.toLocaleString(undefined, { month: "short", day: "numeric", hour: "numeric", minute: "2-digit" });
}
