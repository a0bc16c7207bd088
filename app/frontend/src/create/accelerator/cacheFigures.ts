import type { AcceleratorStatus } from "./acceleratorTypes";

export const barPercent = (part: number, whole: number): number => (whole <= 0 ? 0 : Math.min(100, Math.max(0, (part / whole) * 100)));

export function diskFigures(storage: NonNullable<AcceleratorStatus["storage"]>) {
  const total = storage.volume?.totalBytes ?? 0;
  const used = total - (storage.volume?.freeBytes ?? 0);
  const other = Math.max(0, used - storage.totalBytes);
  return { total, used, other, free: storage.volume?.freeBytes ?? 0 };
}

export function hitRate(metrics: AcceleratorStatus["metrics"]): number | null {
  if (!metrics) return null;
  const requests = metrics.hits + metrics.misses;
  return requests > 0 ? Math.round((metrics.hits / requests) * 100) : null;
}
