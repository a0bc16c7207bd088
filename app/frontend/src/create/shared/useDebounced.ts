import { useEffect, useState } from "react";
import { useClock } from "../../state/clock";

// `value`, once it has stayed the same for `ms`; `before` until the first
// value has settled.
export function useDebounced<T>(value: T, ms: number, before: T = value): T {
  const clock = useClock();
  const [settled, setSettled] = useState(before);
  useEffect(() => clock.after(ms, () => setSettled(value)), [clock, value, ms]);
  return settled;
}
