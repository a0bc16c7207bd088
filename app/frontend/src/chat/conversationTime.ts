// The label of a conversation's last activity, in the user's locale.
const DAY_MS = 86_400_000;

export function conversationTime(at: string | null | undefined, now: number = Date.now()): string {
  if (!at) return "";
  const when = new Date(at);
  if (Number.isNaN(when.getTime())) return "";
  const today = new Date(now);
  if (when.toDateString() === today.toDateString()) return when.toLocaleTimeString(undefined, { hour: "numeric", minute: "2-digit" });
  if (now - when.getTime() < 6 * DAY_MS) return when.toLocaleDateString(undefined, { weekday: "short" });
  return when.toLocaleDateString(undefined, { month: "short", day: "numeric" });
}
