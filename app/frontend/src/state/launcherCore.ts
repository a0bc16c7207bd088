// What every launcher action works on: the latest state record (read at the
// moment of use, never a copy from when the action was made), the dispatch
// that replaces it, the provider's private memory and the shared progress
// models of the update job.
import { chunkMapModel, type ChunkMapModel } from "./chunkMap/model";
import { realClock, type Clock } from "./clock";
import { initialLauncherState, reduceLauncherState, type LauncherAction, type LauncherState } from "./launcherState";
import { speedSampler, type SpeedSampler } from "./speedSampler";

// Kept beside the record; changing it never redraws anything.
export interface ProviderMemory {
  lastAnnouncedGameVersion: string | null;
  selfUpdateCheckStartedAt: number;
  selfUpdateCheckInFlight: boolean;
  selfUpdateDownloadInFlight: boolean;
  lastAnnouncedLauncherVersion: string | null;
  lastFailedPicture: string | null;
  previousHasAccess: boolean | undefined;
  lastFocusProfileRefresh: number;
}

export interface LauncherCore {
  get(): LauncherState;
  dispatch(...actions: LauncherAction[]): void;
  subscribe(listener: () => void): () => void;
  readonly memory: ProviderMemory;
  readonly clock: Clock;
  readonly chunkMap: ChunkMapModel;
  readonly sampler: SpeedSampler;
}

export interface CoreOptions {
  clock?: Clock;
  chunkMap?: ChunkMapModel;
  sampler?: SpeedSampler;
  initial?: LauncherState;
}

export function createLauncherCore(options: CoreOptions = {}): LauncherCore {
  let state = options.initial ?? initialLauncherState;
  const listeners = new Set<() => void>();
  return {
    get: () => state,
    dispatch(...actions) {
      const before = state;
      for (const a of actions) state = reduceLauncherState(state, a);
      if (state !== before) for (const l of [...listeners]) l();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    memory: {
      lastAnnouncedGameVersion: null,
      selfUpdateCheckStartedAt: 0,
      selfUpdateCheckInFlight: false,
      selfUpdateDownloadInFlight: false,
      lastAnnouncedLauncherVersion: null,
      lastFailedPicture: null,
      previousHasAccess: undefined,
      lastFocusProfileRefresh: 0,
    },
    clock: options.clock ?? realClock,
    chunkMap: options.chunkMap ?? chunkMapModel,
    sampler: options.sampler ?? speedSampler,
  };
}

// The text of a rejection as the page shows it.
export const errorText = (e: unknown): string => (e instanceof Error ? e.message : String(e));
