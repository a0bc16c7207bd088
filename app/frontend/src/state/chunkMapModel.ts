// The chunk-map model: folds `update-progress` into one byte of state per
// chunk of every file of the plan.
import type { FilePlan, UpdateProgress } from "./updateProgress";
import { ChunkLight } from "./chunkLight";

export interface FileEntry {
  plan: FilePlan;
  lights: Uint8Array;
  finished: number; // the next chunk to place
  started: boolean;
  patching: boolean;
  quarantined: boolean;
  complete: boolean;
  rebuilt: boolean;
  patchBytesDone?: number;
  error?: string;
  // What a paused run of the same job had made of each chunk.
  earlier?: Uint8Array;
}

export type Settlement = "paused" | "finished" | "failed" | "cancelled";

// A started file shows its next chunks as waiting.
export const WORKING_AHEAD = 8;
const PLACEHOLDER_CHUNK_SIZE = 4_194_304;

function entry(plan: FilePlan): FileEntry {
  const lights = new Uint8Array(Math.max(1, plan.chunks));
  if (plan.expected_changed) lights.fill(ChunkLight.Expected);
  return { plan, lights, finished: 0, started: false, patching: false, quarantined: false, complete: false, rebuilt: false };
}

// States of chunks a job has brought in itself.
const fetched = new Set<number>([ChunkLight.Fetched, ChunkLight.Cached, ChunkLight.Updated]);

// A resumed job finds the chunks it fetched before the pause in place or in
// its part file: they stay as fetched, not "Unchanged" or "Cached".
function place(f: FileEntry, i: number, light: ChunkLight): void {
  const before = f.earlier?.[i];
  const found = light === ChunkLight.Reused || light === ChunkLight.Cached;
  f.lights[i] = found && before !== undefined && fetched.has(before) ? before : light;
}

function fillFound(f: FileEntry, light: ChunkLight): void {
  for (let i = 0; i < f.lights.length; i++) place(f, i, light);
}

const stageTexts: Record<string, string> = {
  Downloading: "Updating",
  Cleaning: "Cleaning",
  Finalizing: "Finalizing",
  Verifying: "Verifying",
};

const settledTexts: Record<Settlement, string> = {
  paused: "Paused",
  finished: "Up to date",
  failed: "Update interrupted",
  cancelled: "Cancelled",
};

export class ChunkMapModel {
  files = new Map<string, FileEntry>();
  removedPaths = new Set<string>();
  revision = 0;
  renderVersion = 0;
  hasPlan = false;
  stage = "Preparing";
  paused = false;
  finished = false;
  failed = false;
  bytesDone = 0;
  totalBytes = 0;
  private earlier = new Map<string, Uint8Array>();
  private readonly listeners = new Set<() => void>();

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  }

  // A resumed job (`resumed`) keeps what its paused run fetched.
  begin(resumed = false): void {
    this.earlier = new Map();
    if (resumed) for (const [path, f] of this.files) this.earlier.set(path, f.lights.slice());
    this.files = new Map();
    this.removedPaths = new Set();
    this.hasPlan = false;
    this.restart();
  }

  // A run from its first stage: nothing settled, nothing counted yet.
  private restart(): void {
    this.stage = "Preparing";
    this.paused = this.finished = this.failed = false;
    this.bytesDone = this.totalBytes = 0;
    this.revision++;
    this.repaint();
  }

  settle(outcome: Settlement): void {
    this.paused = outcome === "paused";
    this.finished = outcome === "finished";
    this.failed = outcome === "failed";
    this.stage = settledTexts[outcome];
    for (const f of this.files.values()) f.started = false;
    this.repaint();
  }

  accept(e: UpdateProgress): void {
    switch (e.kind) {
      case "plan": {
        const files = new Map<string, FileEntry>();
        for (const p of e.files) {
          const f = entry({ ...p });
          const before = this.earlier.get(p.path);
          if (before?.length === f.lights.length) f.earlier = before;
          files.set(p.path, f);
        }
        for (const path of e.removed)
          files.set(path, entry({ path, chunks: 0, size: 0, chunk_size: PLACEHOLDER_CHUNK_SIZE, expected_changed: false }));
        this.files = files;
        this.removedPaths = new Set(e.removed);
        this.hasPlan = true;
        this.restart();
        return;
      }
      case "network":
        return;
      case "stage":
        this.stage = stageTexts[e.stage] ?? "Preparing";
        if (e.stage === "Downloading") {
          this.totalBytes = e.total_bytes;
          this.bytesDone = 0;
        }
        this.repaint();
        return;
      default:
        break;
    }
    if (!("path" in e)) return;
    const f = this.files.get(e.path);
    if (!f) return;
    const chunks = f.plan.chunks;
    switch (e.kind) {
      case "file_started":
        f.started = true;
        f.patching = false;
        f.patchBytesDone = undefined;
        f.finished = 0;
        f.complete = false;
        f.lights.fill(ChunkLight.NeedsWork);
        break;
      case "patch_started":
        f.patching = true;
        f.started = true;
        f.patchBytesDone = 0;
        f.complete = false;
        f.lights.fill(ChunkLight.Patch);
        break;
      case "patch_progress": {
        const done = e.bytes_done;
        const ok =
          f.patching &&
          !f.complete &&
          !f.quarantined &&
          Number.isSafeInteger(done) &&
          done >= 0 &&
          e.total_bytes === f.plan.size &&
          done <= e.total_bytes &&
          done > (f.patchBytesDone ?? 0);
        if (!ok) return;
        f.patchBytesDone = done;
        break;
      }
      case "chunk":
        this.bytesDone += e.bytes;
        if (e.source === "patched") {
          f.lights.fill(ChunkLight.Updated);
          f.rebuilt = true;
          f.patching = f.started = false;
          f.patchBytesDone = f.plan.size;
          f.finished = chunks;
          break;
        }
        if (f.patching) {
          // The patch fell back to chunks.
          f.patching = false;
          f.patchBytesDone = undefined;
          f.lights.fill(ChunkLight.NeedsWork);
        }
        f.started = true;
        if (f.finished < chunks) {
          place(f, f.finished, e.source === "reused" ? ChunkLight.Reused : e.source === "cached" ? ChunkLight.Cached : ChunkLight.Fetched);
          f.finished++;
        }
        break;
      case "file_completed":
        if (chunks === 0) f.lights.fill(ChunkLight.Updated);
        for (let i = 0; i < f.lights.length; i++)
          if (f.lights[i] === ChunkLight.Cached || f.lights[i] === ChunkLight.Fetched) f.lights[i] = ChunkLight.Updated;
        f.complete = true;
        f.started = f.patching = false;
        break;
      case "file_verified":
        if (this.stage !== "Verifying") return;
        fillFound(f, ChunkLight.Reused);
        f.complete = true;
        f.started = f.patching = false;
        break;
      case "file_skipped":
        if (!f.complete) this.bytesDone += e.bytes;
        fillFound(f, e.reason === "moved" ? ChunkLight.Updated : ChunkLight.Reused);
        f.complete = true;
        f.started = f.patching = false;
        break;
      case "file_quarantined":
        f.error = e.error;
        f.quarantined = true;
        f.started = f.patching = false;
        f.lights.fill(ChunkLight.Quarantined);
        break;
      case "file_cleaned":
        return;
      default:
        return;
    }
    this.repaint();
  }

  // The state to draw for the chunks [from, to) of a file.
  light(f: FileEntry, from: number, to: number): ChunkLight {
    if (f.quarantined) return ChunkLight.Quarantined;
    if (f.patching) return ChunkLight.Patch;
    if (!this.paused && !this.failed && !this.finished && f.started && from < f.finished + WORKING_AHEAD && to > f.finished)
      return ChunkLight.Working;
    let best = 0;
    const end = Math.min(to, f.lights.length);
    for (let i = from; i < end; i++) if (f.lights[i] > best) best = f.lights[i];
    return best as ChunkLight;
  }

  private repaint(): void {
    this.renderVersion++;
    for (const l of [...this.listeners]) l();
  }
}

export const chunkMapModel = new ChunkMapModel();
