// The Unity version whose build-support modules are being added right now:
// one install at a time on the whole page, and every notice can name it.
import { useSyncExternalStore } from "react";

let installing: string | null = null;
const listeners = new Set<() => void>();

export const moduleInstallStore = {
  get: (): string | null => installing,
  set(version: string | null): void {
    installing = version;
    for (const l of [...listeners]) l();
  },
  subscribe(listener: () => void): () => void {
    listeners.add(listener);
    return () => void listeners.delete(listener);
  },
};

export const useModuleInstall = (): string | null =>
  useSyncExternalStore(moduleInstallStore.subscribe, moduleInstallStore.get, moduleInstallStore.get);
