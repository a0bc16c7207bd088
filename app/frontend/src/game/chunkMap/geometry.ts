// The grid of the chunk map in device pixels: the largest square block for
// which every chunk fits on one page, never under the smallest block.

export interface ChunkGrid {
  width: number;
  height: number;
  scale: number;
  pitch: number;
  block: number;
  columns: number;
  rows: number;
  capacity: number;
}

export interface GridOptions {
  minBlock: number;
  gap: number;
  maxHeight?: number;
}

export function computeGrid(boxWidth: number, ratio: number, cssHeight: number, chunks: number, o: GridOptions): ChunkGrid {
  // The alignment quantum: whole CSS pixels that are also whole device pixels.
  let f = 64;
  for (let k = 1; k <= 64; k++) {
    if (Math.abs(k * ratio - Math.round(k * ratio)) < 0.000001) {
      f = k;
      break;
    }
  }
  const q = Math.max(1, Math.round(f * ratio));
  const scale = Math.max(1, Math.round(ratio));
  const width = Math.max(q, Math.floor((boxWidth * ratio) / q) * q);
  let height = Math.max(q, Math.floor((cssHeight * ratio) / q) * q);
  const gap = Math.max(1, Math.round(o.gap * ratio));
  const smallest = Math.max(1, Math.min(Math.round(o.minBlock * ratio), width - gap, height - gap));
  if (o.maxHeight !== undefined && chunks > 0) {
    const columns = Math.max(1, Math.floor(width / (smallest + gap)));
    const need = Math.ceil((Math.ceil(chunks / columns) * (smallest + gap)) / q) * q;
    const cap = Math.max(height, Math.floor((o.maxHeight * ratio) / q) * q);
    height = Math.max(height, Math.min(need, cap));
  }
  const fits = (b: number) => Math.max(1, Math.floor(width / (b + gap))) * Math.max(1, Math.floor(height / (b + gap))) >= chunks;
  let block = Math.max(smallest, Math.min(width, height) - gap);
  while (block > smallest && !fits(block)) block--;
  const pitch = block + gap;
  const columns = Math.max(1, Math.floor(width / pitch));
  const rows = Math.max(1, Math.floor(height / pitch));
  return { width, height, scale, pitch, block, columns, rows, capacity: columns * rows };
}
