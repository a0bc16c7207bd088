// The time source of the page's stores: the wall clock and its timers, or a
// test's manual clock. Providers read it from the context, so a test can
// step through minutes of timers without waiting.
import { createContext, useContext } from "react";

export interface Clock {
  now(): number;
  // Runs `fn` every `ms` until the returned function is called.
  every(ms: number, fn: () => void): () => void;
  // Runs `fn` once after `ms` unless the returned function is called first.
  after(ms: number, fn: () => void): () => void;
}

export const realClock: Clock = {
  now: () => Date.now(),
  every(ms, fn) {
    const id = setInterval(fn, ms);
    return () => clearInterval(id);
  },
  after(ms, fn) {
    const id = setTimeout(fn, ms);
    return () => clearTimeout(id);
  },
};

export const ClockContext = createContext<Clock>(realClock);

export const useClock = (): Clock => useContext(ClockContext);
