// How a presence rank (in a world 0, online 1, in the launcher 2, offline 3)
// draws an avatar and its text.
import type { StatusTone } from "../ui/avatar";

export interface PresenceStyle {
  dot?: StatusTone;
  ring: boolean;
  faded: boolean;
  // The text colour class.
  tone: string;
}

const styles: PresenceStyle[] = [
  { ring: true, faded: false, tone: "text-lilac" },
  { dot: "info", ring: false, faded: false, tone: "text-info" },
  { dot: "info", ring: false, faded: false, tone: "text-text-muted" },
  { ring: false, faded: true, tone: "text-text-label" },
];

export const presenceStyle = (rank: number): PresenceStyle => styles[Math.min(3, Math.max(0, rank))];

export const memberCountText = (count: number | null | undefined): string => {
  const n = count ?? 0;
  return n === 1 ? "1 member" : `${n} members`;
};

export const countText = (n: number): string => (n > 99 ? "99+" : String(n));
