import { useEffect, useState } from "react";
import { useClock } from "../../state/clock";

// `value`, once it has stayed the same for `ms`.
export function useDebounced<T>(value: T, ms: number): T {
  const clock = useClock();
  const [settled, setSettled] = useState(value);
  useEffect(() => clock.after(ms, () => setSettled(value)), [clock, value, ms]);
  return settled;
}
