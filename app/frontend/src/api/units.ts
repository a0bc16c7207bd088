// The byte-unit preference and the formatters that follow it.
import { useSyncExternalStore } from "react";

export type UnitSystem = "binary" | "decimal";

export const UNIT_SYSTEM_KEY = "orvane.unitSystem";

const tables: Record<UnitSystem, { base: number; names: string[] }> = {
  binary: { base: 1024, names: ["B", "KiB", "MiB", "GiB", "TiB"] },
  decimal: { base: 1000, names: ["B", "KB", "MB", "GB", "TB"] },
};

function readStored(): UnitSystem {
  try {
    return globalThis.localStorage?.getItem(UNIT_SYSTEM_KEY) === "decimal" ? "decimal" : "binary";
  } catch {
    return "binary";
  }
}

// Read once when the page loads; every change is written back.
function createUnitSystemStore() {
  let current: UnitSystem = readStored();
  const listeners = new Set<() => void>();
  return {
    get: () => current,
    set(next: UnitSystem) {
      if (next === current) return;
      current = next;
      try {
        globalThis.localStorage?.setItem(UNIT_SYSTEM_KEY, next);
      } catch {
        // the choice still holds for this page load
      }
      for (const l of [...listeners]) l();
    },
    subscribe(listener: () => void) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
  };
}

export const unitSystemStore = createUnitSystemStore();

export function useUnitSystem(): [UnitSystem, (next: UnitSystem) => void] {
  const system = useSyncExternalStore(unitSystemStore.subscribe, unitSystemStore.get, unitSystemStore.get);
  return [system, unitSystemStore.set];
}

export function formatBytes(value: number | null | undefined, system: UnitSystem = "binary"): string {
  if (value === null || value === undefined) return "-";
  const { base, names } = tables[system];
  if (value < base) return `${Math.round(value)} B`;
  let q = value / base;
  let i = 1;
  while (q >= base && i < names.length - 1) {
    q /= base;
    i++;
  }
  return `${q.toFixed(q < 10 ? 2 : 1)} ${names[i]}`;
}

export function formatSpeed(value: number | null | undefined, system: UnitSystem = "binary"): string {
  return `${formatBytes(value, system)}/s`;
}
