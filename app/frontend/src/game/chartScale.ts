// The throughput chart's vertical scale: four levels of a "nice" step in the
// largest unit that keeps the number below the base.
import type { UnitSystem } from "../api/units";

export const CHART_LEVELS = 4;
export const NICE_STEPS = [0.25, 0.5, 1, 2, 2.5, 5, 10, 20, 25, 50, 100, 200, 250, 500];

const units: Record<UnitSystem, { base: number; names: string[] }> = {
  binary: { base: 1024, names: ["B", "KiB", "MiB", "GiB", "TiB"] },
  decimal: { base: 1000, names: ["B", "KB", "MB", "GB", "TB"] },
};

export interface ChartScale {
  step: number; // bytes per second between grid lines
  top: number; // bytes per second at the top of the plot
  unit: number; // index into the unit names
}

export function chartScale(largest: number, system: UnitSystem): ChartScale {
  const { base, names } = units[system];
  let f = Math.max(largest, 1);
  let u = 0;
  while (f >= base && u < names.length - 1) {
    f /= base;
    u++;
  }
  const nice = NICE_STEPS.find((s) => CHART_LEVELS * s >= f);
  if (nice === undefined) return { step: largest / CHART_LEVELS, top: largest, unit: u };
  const step = nice * base ** u;
  return { step, top: CHART_LEVELS * step, unit: u };
}

// Whole when whole, else 2 decimals below 1 and 1 otherwise, without
// trailing zeros.
export function chartNumber(n: number): string {
  if (Number.isInteger(n)) return String(n);
  return n.toFixed(n < 1 ? 2 : 1).replace(/\.?0+$/, "");
}

export function chartLabel(bytesPerSecond: number, unit: number, system: UnitSystem): string {
  const { base, names } = units[system];
  return `${chartNumber(bytesPerSecond / base ** unit)} ${names[unit]}/s`;
}
