// A clock for unit tests: time moves only when the test advances it, and the
// timers that fall due on the way run in order.
import type { Clock } from "../state/clock";

interface Timer {
  id: number;
  at: number;
  every: number | null;
  fn: () => void;
}

export interface ManualClock extends Clock {
  // Moves time forward, running every timer that falls due on the way.
  advance(ms: number): void;
  pending(): number;
}

export function manualClock(start = 1_700_000_000_000): ManualClock {
  let now = start;
  let nextId = 1;
  let timers: Timer[] = [];
  const add = (ms: number, fn: () => void, every: number | null) => {
    const t: Timer = { id: nextId++, at: now + ms, every, fn };
    timers.push(t);
    return () => void (timers = timers.filter((x) => x.id !== t.id));
  };
  return {
    now: () => now,
    every: (ms, fn) => add(ms, fn, ms),
    after: (ms, fn) => add(ms, fn, null),
    pending: () => timers.length,
    advance(ms) {
      const end = now + ms;
      for (;;) {
        const due = timers.filter((t) => t.at <= end).sort((a, b) => a.at - b.at || a.id - b.id)[0];
        if (!due) break;
        now = due.at;
        if (due.every === null) timers = timers.filter((t) => t.id !== due.id);
        else due.at += due.every;
        due.fn();
      }
      now = end;
    },
  };
}
