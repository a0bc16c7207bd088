// Draws the chunk map on an opaque canvas in whole device pixels, at most
// once per animation frame and only when something drawn changed, and
// answers inspection and paging.
import { computeGrid, type ChunkGrid } from "./geometry";
import { buildInventory, fileIndexOf, type Inventory, type InventoryFile } from "./inventory";
import { ChunkLight } from "../../state/chunkLight";
import { COLOURS, LEGEND_ORDER, LIGHT_COLOURS, LIGHT_LABELS } from "./lights";
import type { ChunkMapModel } from "../../state/chunkMapModel";

export interface FrameReport {
  inventory: Inventory;
  grid: ChunkGrid;
  page: number;
  pages: number;
  first: number;
  end: number;
  selection: string;
  focusedPath: string | null;
  deltaCount: number;
  quarantined: number;
  complete: number;
  states: ChunkLight[];
}

export interface RendererOptions {
  baseHeight?: number;
  maxHeight?: number;
  minBlock?: number;
  gap?: number;
}

export const DEFAULT_MESSAGE = "Point to a block or use arrow keys to inspect a chunk.";

// The user's place per model, kept across renderers of the same revision.
const places = new WeakMap<ChunkMapModel, { revision: number; first: number; selected: number | null; inspected: string | null }>();

const isPatchColumn = (f: InventoryFile) => (f.entry.patching || f.entry.rebuilt) && !f.entry.quarantined;
const grouped = (n: number) => n.toLocaleString();

export class ChunkMapRenderer {
  page = 0;
  grid: ChunkGrid;

  private readonly canvas: HTMLCanvasElement;
  private readonly container: HTMLElement;
  private readonly model: ChunkMapModel;
  private readonly onFrame: (report: FrameReport) => void;
  private readonly options: Required<Omit<RendererOptions, "maxHeight" | "baseHeight">> & RendererOptions;
  private ctx: CanvasRenderingContext2D | null = null;
  private inventory: Inventory = { files: [], chunks: 0, emptyFiles: 0, removedFiles: 0 };
  private inventoryRevision = -1;
  private sizedRevision = -1;
  private sizedRatio = 0;
  private paintedVersion = -1;
  private selected: number | null = null;
  // A chunk of the current page that the page was chosen for. A resize puts
  // the page back around it instead of around the first chunk under the old
  // grid, so passing through a provisional grid (before the box's width is
  // known) cannot shift the page.
  private anchor = 0;
  private inspected: string | null = null;
  private message = DEFAULT_MESSAGE;
  private frame: number | null = null;
  private containerWidth: number | null = null; // CSS pixels, from the resize observer
  private readonly cleanups: (() => void)[] = [];
  private mediaCleanup: (() => void) | null = null;
  private destroyed = false;

  constructor(
    canvas: HTMLCanvasElement,
    container: HTMLElement,
    model: ChunkMapModel,
    onFrame: (report: FrameReport) => void,
    options: RendererOptions = {},
  ) {
    this.canvas = canvas;
    this.container = container;
    this.model = model;
    this.onFrame = onFrame;
    this.options = { minBlock: 4, gap: 2, ...options };
    // Before the first measure: a 1200 px wide box of scale 1 with the default options.
    this.grid = computeGrid(1200, 1, 160, 0, { minBlock: 4, gap: 2 });

    const place = places.get(model);
    if (place && place.revision === model.revision) {
      this.rebuildInventory();
      this.selected = place.selected !== null && place.selected < this.inventory.chunks ? place.selected : null;
      this.inspected = place.inspected && this.inventory.files.some((f) => f.path === place.inspected) ? place.inspected : null;
      if (this.inspected) this.message = "";
      this.anchor = Math.min(place.first, Math.max(0, this.inventory.chunks - 1));
      this.resize();
    } else {
      this.resize();
    }

    this.cleanups.push(model.subscribe(() => this.modelChanged()));
    this.observeContainer();
    const onResize = () => this.resize();
    window.addEventListener("resize", onResize);
    this.cleanups.push(() => window.removeEventListener("resize", onResize));
    const onScroll = () => this.alignToPixels();
    document.addEventListener("scroll", onScroll, true);
    this.cleanups.push(() => document.removeEventListener("scroll", onScroll, true));
    this.watchRatio();
  }

  // --- navigation ------------------------------------------------------------

  setPage(page: number): void {
    if (!Number.isFinite(page)) return;
    this.upkeepInventory();
    this.page = Math.min(Math.max(0, Math.floor(page)), this.pages() - 1);
    this.anchor = this.page * this.grid.capacity;
    this.selected = null;
    this.inspected = null;
    this.message = DEFAULT_MESSAGE;
    this.schedule();
  }

  select(index: number): void {
    if (!Number.isFinite(index)) return;
    this.upkeepInventory();
    const n = this.inventory.chunks;
    if (n === 0) return;
    this.selected = Math.min(Math.max(0, Math.floor(index)), n - 1);
    this.inspected = null;
    this.anchor = this.selected;
    this.page = Math.floor(this.selected / this.grid.capacity);
    this.schedule();
  }

  move(step: number): void {
    if (!Number.isFinite(step)) return;
    if (this.selected === null) this.select(this.page * this.grid.capacity);
    else this.select(this.selected + step);
  }

  clearSelection(): void {
    if (this.selected === null && this.inspected === null) return;
    this.selected = null;
    this.inspected = null;
    this.message = "";
    this.schedule();
  }

  selectAt(clientX: number, clientY: number): void {
    if (!Number.isFinite(clientX) || !Number.isFinite(clientY)) return;
    this.upkeepInventory();
    const rect = this.canvas.getBoundingClientRect();
    if (rect.width === 0 || rect.height === 0) return;
    const x = ((clientX - rect.left) * this.canvas.width) / rect.width;
    const y = ((clientY - rect.top) * this.canvas.height) / rect.height;
    if (x < 0 || y < 0) return;
    const { pitch, block, columns, rows, capacity } = this.grid;
    const col = Math.floor(x / pitch);
    const row = Math.floor(y / pitch);
    if (col >= columns || row >= rows) return;
    if (x - col * pitch >= block) return; // the gap after a block
    const k = this.page * capacity + col * rows + row;
    if (k >= this.inventory.chunks) return;
    if (y - row * pitch >= block) {
      // The gap below a block belongs to a patch column's bar.
      const f = this.inventory.files[fileIndexOf(this.inventory, k)];
      if (!isPatchColumn(f) || row + 1 >= rows || k + 1 >= f.end) return;
    }
    this.select(k);
  }

  showFile(path: string): void {
    this.upkeepInventory();
    const f = this.inventory.files.find((x) => x.path === path);
    if (!f) return;
    this.inspected = path;
    this.selected = f.end > f.start ? f.start : null;
    this.message = "";
    this.anchor = f.start;
    this.page = Math.floor(f.start / this.grid.capacity);
    this.schedule();
  }

  nextIssue(): void {
    this.upkeepInventory();
    const issues = this.inventory.files.filter((f) => f.entry.quarantined);
    if (issues.length === 0) return;
    const current = this.focusedFile()?.path;
    const at = issues.findIndex((f) => f.path === current);
    this.showFile(issues[(at + 1) % issues.length].path);
  }

  // Shifts the canvas so that its first device pixel falls on a whole one.
  alignToPixels(): void {
    const r = window.devicePixelRatio || 1;
    const box = this.container.getBoundingClientRect();
    const shift = (p: number) => (Math.ceil(p * r - 0.001) - p * r) / r;
    this.canvas.style.transform = `translate(${shift(box.left)}px, ${shift(box.top)}px)`;
  }

  destroy(): void {
    if (this.destroyed) return;
    this.destroyed = true;
    places.set(this.model, {
      revision: this.model.revision,
      first: this.anchor,
      selected: this.selected,
      inspected: this.inspected,
    });
    for (const c of this.cleanups.splice(0)) c();
    this.mediaCleanup?.();
    this.mediaCleanup = null;
    if (this.frame !== null) cancelAnimationFrame(this.frame);
    this.frame = null;
  }

  // --- sizing ------------------------------------------------------------------

  private observeContainer(): void {
    if (typeof ResizeObserver === "undefined") return;
    const onBoxes = (entries: ResizeObserverEntry[]) => {
      const e = entries[entries.length - 1];
      const r = window.devicePixelRatio || 1;
      const device = e?.devicePixelContentBoxSize?.[0];
      const css = e?.contentBoxSize?.[0];
      const width = device ? device.inlineSize / r : css ? css.inlineSize : e?.contentRect.width;
      // The renderer sets the box's height itself: only a new width matters.
      if (width === undefined || width === this.containerWidth) return;
      this.containerWidth = width;
      this.resize();
    };
    const observer = new ResizeObserver(onBoxes);
    try {
      observer.observe(this.container, { box: "device-pixel-content-box" });
    } catch {
      // No device-pixel boxes here: the CSS box serves.
      observer.observe(this.container);
    }
    this.cleanups.push(() => observer.disconnect());
  }

  private watchRatio(): void {
    this.mediaCleanup?.();
    this.mediaCleanup = null;
    if (typeof window.matchMedia !== "function") return;
    const query = window.matchMedia(`(resolution: ${window.devicePixelRatio || 1}dppx)`);
    const changed = () => {
      this.watchRatio();
      this.resize();
    };
    query.addEventListener?.("change", changed);
    this.mediaCleanup = () => query.removeEventListener?.("change", changed);
  }

  private upkeepInventory(): void {
    if (this.inventoryRevision === this.model.revision) return;
    const first = this.inventoryRevision === -1;
    this.rebuildInventory();
    if (!first) {
      this.page = 0;
      this.anchor = 0;
      this.selected = null;
      this.inspected = null;
    }
  }

  private rebuildInventory(): void {
    this.inventory = buildInventory(this.model);
    this.inventoryRevision = this.model.revision;
    if (this.selected !== null && this.selected >= this.inventory.chunks) this.selected = null;
    if (this.inspected !== null && !this.model.files.has(this.inspected)) this.inspected = null;
  }

  private resize(): void {
    if (this.destroyed) return;
    this.upkeepInventory();
    if (this.selected !== null) this.anchor = this.selected;
    const anchor = this.anchor;
    const r = window.devicePixelRatio || 1;
    const width = (this.containerWidth ?? this.container.getBoundingClientRect().width) - 1 / r;
    const height = this.options.baseHeight ?? (this.container.clientHeight || 160);
    this.grid = computeGrid(Math.max(0, width), r, height, this.inventory.chunks, {
      minBlock: this.options.minBlock,
      gap: this.options.gap,
      maxHeight: this.options.maxHeight,
    });
    if (this.options.maxHeight !== undefined) this.container.style.height = `${this.grid.height / r}px`;
    this.page = Math.floor(anchor / this.grid.capacity);
    this.canvas.width = this.grid.width;
    this.canvas.height = this.grid.height;
    this.canvas.style.width = `${this.grid.width / r}px`;
    this.canvas.style.height = `${this.grid.height / r}px`;
    this.ctx = this.canvas.getContext("2d", { alpha: false });
    if (this.ctx) this.ctx.imageSmoothingEnabled = false;
    this.sizedRevision = this.model.revision;
    this.sizedRatio = r;
    this.alignToPixels();
    this.schedule();
  }

  // --- painting ----------------------------------------------------------------

  private modelChanged(): void {
    if (this.model.renderVersion !== this.paintedVersion) this.schedule();
  }

  private schedule(): void {
    if (this.frame !== null || this.destroyed) return;
    this.frame = requestAnimationFrame(() => {
      this.frame = null;
      this.paint();
    });
  }

  private pages(): number {
    return Math.max(1, Math.ceil(this.inventory.chunks / this.grid.capacity));
  }

  private focusedFile(): InventoryFile | null {
    if (this.inspected !== null) return this.inventory.files.find((f) => f.path === this.inspected) ?? null;
    if (this.selected !== null && this.inventory.files.length > 0) return this.inventory.files[fileIndexOf(this.inventory, this.selected)];
    return null;
  }

  private paint(): void {
    this.paintedVersion = this.model.renderVersion;
    const r = window.devicePixelRatio || 1;
    if (this.inventoryRevision !== this.model.revision || this.sizedRevision !== this.model.revision || this.sizedRatio !== r) {
      this.resize();
      this.paintedVersion = this.model.renderVersion;
      if (this.frame !== null) {
        cancelAnimationFrame(this.frame);
        this.frame = null;
      }
    }
    const inv = this.inventory;
    const g = this.grid;
    const pages = this.pages();
    const page = Math.min(Math.max(0, this.page), pages - 1);
    if (page !== this.page) this.anchor = page * g.capacity;
    this.page = page;
    const first = this.page * g.capacity;
    const end = Math.min(inv.chunks, first + g.capacity);
    const drawn = new Set<ChunkLight>();
    const ctx = this.ctx;

    if (ctx) {
      ctx.fillStyle = COLOURS.background;
      ctx.fillRect(0, 0, g.width, g.height);
      this.paintChunks(ctx, first, end, drawn);
      this.paintPatchColumns(ctx, first, end, drawn);
      this.paintFocusedOutline(ctx, first, end);
      this.paintSelection(ctx, first, end);
    }

    let quarantined = 0;
    let complete = 0;
    let deltaCount = 0;
    for (const f of inv.files) {
      const e = f.entry;
      if (e.quarantined) quarantined++;
      if (e.complete) complete++;
      if ((e.patching || (e.rebuilt && !e.complete)) && !e.quarantined) deltaCount++;
    }
    const focused = this.focusedFile();
    this.onFrame({
      inventory: inv,
      grid: g,
      page: this.page,
      pages,
      first,
      end,
      selection: this.selectionText(focused),
      focusedPath: focused?.path ?? null,
      deltaCount,
      quarantined,
      complete,
      states: LEGEND_ORDER.filter((s) => drawn.has(s)),
    });
    this.alignToPixels();
  }

  private blockAt(k: number, first: number): [number, number] {
    const rel = k - first;
    return [Math.floor(rel / this.grid.rows) * this.grid.pitch, (rel % this.grid.rows) * this.grid.pitch];
  }

  private paintChunks(ctx: CanvasRenderingContext2D, first: number, end: number, drawn: Set<ChunkLight>): void {
    const files = this.inventory.files;
    if (end <= first) return;
    const { block } = this.grid;
    const m = Math.max(1, Math.floor(block / 4));
    let fi = fileIndexOf(this.inventory, first);
    let style = "";
    for (let k = first; k < end; k++) {
      while (files[fi].end <= k) fi++;
      const f = files[fi];
      if (isPatchColumn(f)) {
        k = Math.min(end, f.end) - 1; // its chunks are drawn as bars
        continue;
      }
      const local = k - f.start;
      const light = this.model.light(f.entry, local, local + 1);
      drawn.add(light);
      const [x, y] = this.blockAt(k, first);
      if (style !== LIGHT_COLOURS[light]) ctx.fillStyle = style = LIGHT_COLOURS[light];
      ctx.fillRect(x, y, block, block);
      if (light === ChunkLight.Working) {
        ctx.fillStyle = style = COLOURS.background;
        ctx.fillRect(x + m, y + m, block - 2 * m, block - 2 * m);
      } else if (light === ChunkLight.NeedsWork) {
        ctx.fillStyle = style = COLOURS.background;
        ctx.fillRect(x, y + Math.floor((block - m) / 2), block, m);
      }
    }
  }

  // The chunks of a file in one column of the page: [column, first chunk, last chunk].
  private columnSegments(f: InventoryFile, first: number, end: number): [number, number, number][] {
    const a = Math.max(f.start, first);
    const b = Math.min(f.end, end);
    const out: [number, number, number][] = [];
    const rows = this.grid.rows;
    for (let k = a; k < b;) {
      const col = Math.floor((k - first) / rows);
      const last = Math.min(b, first + (col + 1) * rows) - 1;
      out.push([col, k, last]);
      k = last + 1;
    }
    return out;
  }

  private paintPatchColumns(ctx: CanvasRenderingContext2D, first: number, end: number, drawn: Set<ChunkLight>): void {
    const { pitch, block, scale } = this.grid;
    for (const f of this.inventory.files) {
      if (!isPatchColumn(f) || f.end <= first || f.start >= end) continue;
      const e = f.entry;
      const fill = e.rebuilt ? ChunkLight.Updated : ChunkLight.Patch;
      drawn.add(fill);
      const done = e.rebuilt ? f.size : (e.patchBytesDone ?? 0);
      for (const [, k0, k1] of this.columnSegments(f, first, end)) {
        const [x, y] = this.blockAt(k0, first);
        const h = (k1 - k0) * pitch + block;
        ctx.fillStyle = COLOURS.patchColumn;
        ctx.fillRect(x, y, block, h);
        const c = k0 - f.start;
        const last = k1 - f.start;
        const from = c * e.plan.chunk_size;
        const to = Math.min(f.size, (last + 1) * e.plan.chunk_size);
        const fraction = to > from ? Math.min(1, Math.max(0, (done - from) / (to - from))) : done >= to ? 1 : 0;
        const filled = Math.round(h * fraction);
        if (filled > 0) {
          ctx.fillStyle = LIGHT_COLOURS[fill];
          ctx.fillRect(x, y, block, filled);
        }
        if (filled > 0 && filled < h) {
          ctx.fillStyle = COLOURS.patchEdge;
          ctx.fillRect(x, y + Math.max(0, filled - scale), block, scale);
        }
        ctx.strokeStyle = e.rebuilt ? COLOURS.patchOutlineRebuilt : COLOURS.patchOutlinePatching;
        ctx.lineWidth = scale;
        ctx.strokeRect(x + scale / 2, y + scale / 2, block - scale, h - scale);
      }
    }
  }

  private paintFocusedOutline(ctx: CanvasRenderingContext2D, first: number, end: number): void {
    const f = this.focusedFile();
    if (!f || f.end === f.start) return;
    const { pitch, scale } = this.grid;
    const segs = this.columnSegments(f, first, end);
    if (segs.length === 0) return;
    const rows = this.grid.rows;
    const rowOf = (k: number) => (k - first) % rows;
    const byCol = new Map(segs.map(([col, k0, k1]) => [col, [rowOf(k0), rowOf(k1)] as [number, number]]));
    ctx.fillStyle = f.entry.quarantined
      ? LIGHT_COLOURS[ChunkLight.Quarantined]
      : f.entry.patching
        ? COLOURS.fileOutlinePatching
        : COLOURS.fileOutline;
    // The rows of [r0, r1] that a neighbouring segment does not cover.
    const uncovered = (r0: number, r1: number, other?: [number, number]): [number, number][] => {
      if (!other) return [[r0, r1]];
      const o0 = Math.max(r0, other[0]);
      const o1 = Math.min(r1, other[1]);
      if (o0 > o1) return [[r0, r1]];
      const out: [number, number][] = [];
      if (r0 < o0) out.push([r0, o0 - 1]);
      if (o1 < r1) out.push([o1 + 1, r1]);
      return out;
    };
    for (const [col, [r0, r1]] of byCol) {
      const x = col * pitch;
      const top = r0 === 0 ? 0 : r0 * pitch - scale;
      const bottom = r1 * pitch + pitch - scale;
      ctx.fillRect(x - scale, top, pitch + scale, scale);
      ctx.fillRect(x - scale, bottom, pitch + scale, scale);
      for (const [a, b] of uncovered(r0, r1, byCol.get(col - 1)))
        ctx.fillRect(x - scale, a === 0 ? 0 : a * pitch - scale, scale, (b - a + 1) * pitch + scale);
      for (const [a, b] of uncovered(r0, r1, byCol.get(col + 1)))
        ctx.fillRect(x + pitch - scale, a === 0 ? 0 : a * pitch - scale, scale, (b - a + 1) * pitch + scale);
    }
  }

  private paintSelection(ctx: CanvasRenderingContext2D, first: number, end: number): void {
    const k = this.selected;
    if (k === null || k < first || k >= end) return;
    const { pitch, scale } = this.grid;
    const [x, y] = this.blockAt(k, first);
    ctx.fillStyle = COLOURS.selection;
    ctx.fillRect(x - scale, y - scale, pitch + scale, scale); // top, just outside
    ctx.fillRect(x - scale, y - scale, scale, pitch + scale); // left, just outside
    ctx.fillRect(x + pitch - scale, y, scale, pitch); // right, inside
    ctx.fillRect(x, y + pitch - scale, pitch, scale); // bottom, inside
  }

  private selectionText(f: InventoryFile | null): string {
    if (!f) return this.message;
    const e = f.entry;
    const n = f.end - f.start;
    let chunkText: string;
    let state: string;
    if (n === 0) {
      chunkText = "0 chunks";
      state = e.quarantined ? "Quarantined" : e.complete ? "Complete" : "Empty file";
    } else {
      const i = this.selected !== null && this.selected >= f.start && this.selected < f.end ? this.selected - f.start : 0;
      chunkText = `chunk ${grouped(i + 1)} / ${grouped(n)}`;
      state = LIGHT_LABELS[this.model.light(e, i, i + 1)];
    }
    const patch = e.patching && e.patchBytesDone !== undefined && f.size > 0 ? `, ${Math.floor((e.patchBytesDone / f.size) * 100)}%` : "";
    const error = e.error ? `, ${e.error}` : "";
    const message = this.inspected !== null && this.message ? `, ${this.message}` : "";
    return `${f.path}, ${chunkText}, ${state}${patch}${error}${message}`;
  }
}
