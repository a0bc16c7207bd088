// What every launcher action works on: the latest state record (read at the
// moment of use, never a copy from when the action was made), the dispatch
// that replaces it, the provider's private memory and the shared progress
// models of the update job.
import { chunkMapModel, type ChunkMapModel } from "./chunkMapModel";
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

// A job's progress arrives as one event per chunk and file; the page draws
// it at most once per frame of this length, so that drawing never falls
// behind the events. Every other change is drawn at once. A new stage waits
// one turn of the event loop while the progress that led up to it is drawn,
// so that the last figures of a stage (its 100 %) are seen.
export const PROGRESS_FRAME_MS = 50;

const isProgress = (a: LauncherAction) => a.type === "update_event";
const isStage = (a: LauncherAction) => a.type === "update_event" && a.event.kind === "stage";

export function createLauncherCore(options: CoreOptions = {}): LauncherCore {
  let state = options.initial ?? initialLauncherState;
  const listeners = new Set<() => void>();
  const clock = options.clock ?? realClock;
  let drawnAt = -Infinity;
  let cancelFrame: (() => void) | null = null;
  // Events of the job held behind a new stage, in order.
  let held: LauncherAction[] | null = null;
  const notify = () => {
    cancelFrame?.();
    cancelFrame = null;
    drawnAt = clock.now();
    for (const l of [...listeners]) l();
  };
  const apply = (actions: LauncherAction[]) => {
    const before = state;
    for (const a of actions) state = reduceLauncherState(state, a);
    if (state === before) return;
    if (!actions.every((a) => isProgress(a) && !isStage(a))) return notify();
    if (cancelFrame) return;
    const wait = drawnAt + PROGRESS_FRAME_MS - clock.now();
    if (wait <= 0) notify();
    else cancelFrame = clock.after(wait, notify);
  };
  const release = () => {
    const actions = held;
    held = null;
    if (actions) apply(actions);
  };
  return {
    get: () => state,
    dispatch(...actions) {
      if (actions.every(isProgress)) {
        if (held) return void held.push(...actions);
        if (cancelFrame && actions.some(isStage)) {
          notify();
          held = actions;
          clock.after(0, release);
          return;
        }
        return apply(actions);
      }
      // Anything else sees every event before it.
      release();
      apply(actions);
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
    clock,
    chunkMap: options.chunkMap ?? chunkMapModel,
    sampler: options.sampler ?? speedSampler,
  };
}
