// The files the map draws, in path order, each with its range of global
// chunk indices.
import type { ChunkMapModel, FileEntry } from "../../state/chunkMapModel";

export interface InventoryFile {
  path: string;
  start: number;
  end: number;
  size: number;
  entry: FileEntry;
}

export interface Inventory {
  files: InventoryFile[];
  chunks: number;
  emptyFiles: number;
  removedFiles: number;
}

// Plain code-unit order, as the back end sorts paths.
const byCodeUnits = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

export function buildInventory(model: ChunkMapModel): Inventory {
  const kept = [...model.files.values()].filter((f) => !model.removedPaths.has(f.plan.path));
  kept.sort((a, b) => byCodeUnits(a.plan.path, b.plan.path));
  const files: InventoryFile[] = [];
  let at = 0;
  let emptyFiles = 0;
  for (const f of kept) {
    const n = f.plan.chunks;
    if (n === 0) emptyFiles++;
    files.push({ path: f.plan.path, start: at, end: at + n, size: f.plan.size, entry: f });
    at += n;
  }
  return { files, chunks: at, emptyFiles, removedFiles: model.removedPaths.size };
}

// The position of the file holding a global chunk index (a binary search over `end`).
export function fileIndexOf(inv: Inventory, chunk: number): number {
  let lo = 0;
  let hi = inv.files.length - 1;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (inv.files[mid].end <= chunk) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}
