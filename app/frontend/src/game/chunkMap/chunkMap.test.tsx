// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installManualFrames, installRecordingCanvas, type RecordingContext } from "../../test/recordingCanvas";
import type { FilePlan, UpdateProgress } from "../../state/updateProgress";
import { ChunkMap } from "./ChunkMap";
import { computeGrid } from "./geometry";
import { ChunkLight } from "../../state/chunkLight";
import { LIGHT_COLOURS } from "./lights";
import { ChunkMapModel } from "../../state/chunkMapModel";
import { ChunkMapRenderer, type FrameReport } from "./renderer";

const WIDTH = 400;
let frames: ReturnType<typeof installManualFrames>;
let contexts: Map<HTMLCanvasElement, RecordingContext>;

beforeEach(() => {
  frames = installManualFrames();
  contexts = installRecordingCanvas();
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockReturnValue({
    x: 0,
    y: 0,
    left: 0,
    top: 0,
    width: WIDTH,
    height: 96,
    right: WIDTH,
    bottom: 96,
    toJSON: () => ({}),
  } as DOMRect);
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

const MiB = 1048576;
const file = (path: string, chunks: number, expected = true): FilePlan => ({
  path,
  size: chunks * MiB,
  chunks,
  chunk_size: MiB,
  expected_changed: expected,
});
const downloading = (bytes: number): UpdateProgress => ({
  kind: "stage",
  stage: "Downloading",
  total_files: 1,
  total_bytes: bytes,
  total_chunks: 0,
});

function mount(events: UpdateProgress[] = []) {
  const model = new ChunkMapModel();
  model.begin();
  render(<ChunkMap model={model} />);
  const feed = (...more: UpdateProgress[]) =>
    act(() => {
      for (const e of more) model.accept(e);
      frames.run();
    });
  feed(...events);
  const ctx = () => [...contexts.values()][0];
  const grid = () =>
    computeGrid(
      WIDTH - 1,
      1,
      96,
      [...model.files.values()].reduce((n, f) => n + f.plan.chunks, 0),
      { minBlock: 3, gap: 1, maxHeight: 192 },
    );
  // The fills of chunk k's block, in drawing order.
  const block = (k: number) => {
    const g = grid();
    const x = Math.floor(k / g.rows) * g.pitch;
    const y = (k % g.rows) * g.pitch;
    return { fills: ctx().fillsAt(x, y, g.block), hollow: ctx().hasInnerFill(x, y, g.block) };
  };
  const overview = () => document.querySelector(".chunk-map-overview")!.textContent;
  return { model, feed, block, overview, ctx };
}

describe("chunk map", () => {
  it("draws downloaded, cached and reused chunks, then 8 waiting blocks; completing turns them Updated", () => {
    const m = mount([{ kind: "plan", files: [file("a", 12)], removed: [] }, downloading(12 * MiB)]);
    m.feed(
      { kind: "chunk", path: "a", bytes: MiB, bytes_done: MiB, source: "downloaded" },
      { kind: "chunk", path: "a", bytes: MiB, bytes_done: 2 * MiB, source: "cached" },
      { kind: "chunk", path: "a", bytes: MiB, bytes_done: 3 * MiB, source: "reused" },
    );
    expect([0, 1, 2].map((k) => m.block(k).fills)).toEqual([
      [LIGHT_COLOURS[ChunkLight.Fetched]],
      [LIGHT_COLOURS[ChunkLight.Cached]],
      [LIGHT_COLOURS[ChunkLight.Reused]],
    ]);
    for (let k = 3; k < 11; k++) {
      expect(m.block(k).fills[0]).toBe(LIGHT_COLOURS[ChunkLight.Working]);
      expect(m.block(k).hollow).toBe(true);
    }
    expect(m.block(11).fills).toEqual([LIGHT_COLOURS[ChunkLight.Expected]]);

    m.feed({ kind: "file_completed", path: "a" });
    expect([0, 1, 2, 3].map((k) => m.block(k).fills)).toEqual([
      [LIGHT_COLOURS[ChunkLight.Updated]],
      [LIGHT_COLOURS[ChunkLight.Updated]],
      [LIGHT_COLOURS[ChunkLight.Reused]],
      [LIGHT_COLOURS[ChunkLight.Expected]],
    ]);
  });

  it("settling paused leaves no waiting block, and the overview says so", () => {
    const m = mount([{ kind: "plan", files: [file("a", 12)], removed: [] }, downloading(12 * MiB)]);
    m.feed({ kind: "file_started", path: "a", file_size: 12 * MiB, chunk_count: 12 });
    expect(m.block(0).fills[0]).toBe(LIGHT_COLOURS[ChunkLight.Working]);
    act(() => {
      m.model.settle("paused");
      frames.run();
    });
    for (let k = 0; k < 12; k++) expect(m.block(k).fills[0]).toBe(LIGHT_COLOURS[ChunkLight.NeedsWork]);
    expect(m.overview()).toBe("12 chunks, paused");
  });

  it("ignores a patch progress whose total differs from the planned size", () => {
    const model = new ChunkMapModel();
    model.accept({ kind: "plan", files: [file("p", 4)], removed: [] });
    model.accept({ kind: "patch_started", path: "p", bytes: 4 * MiB });
    const version = model.renderVersion;
    model.accept({ kind: "patch_progress", path: "p", bytes_done: MiB, total_bytes: 4 * MiB + 1 });
    model.accept({ kind: "patch_progress", path: "p", bytes_done: 0, total_bytes: 4 * MiB });
    expect(model.files.get("p")!.patchBytesDone).toBe(0);
    expect(model.renderVersion).toBe(version);
    model.accept({ kind: "patch_progress", path: "p", bytes_done: MiB, total_bytes: 4 * MiB });
    expect(model.files.get("p")!.patchBytesDone).toBe(MiB);
  });

  it("counts quarantined files, and Show next error walks them in a ring", () => {
    const m = mount([
      { kind: "plan", files: [file("b/two", 2), file("a/one", 3), file("c/fine", 1)], removed: [] },
      downloading(6 * MiB),
      { kind: "file_quarantined", path: "b/two", error: "hash mismatch" },
      { kind: "file_quarantined", path: "a/one", error: "disk full" },
    ]);
    expect(m.overview()).toBe("2 files quarantined");
    expect(document.querySelector(".chunk-map-message")).toHaveAttribute("data-has-errors", "true");
    const next = screen.getByRole("button", { name: "Show next error →" });
    const inspector = () => document.querySelector(".chunk-map-inspector")!.textContent;
    const seen = [];
    for (let i = 0; i < 3; i++) {
      fireEvent.click(next);
      act(() => void frames.run());
      seen.push(inspector());
    }
    expect(seen).toEqual([
      "a/one, chunk 1 / 3, Failed, disk full",
      "b/two, chunk 1 / 2, Failed, hash mismatch",
      "a/one, chunk 1 / 3, Failed, disk full",
    ]);
    expect(document.querySelector(".chunk-map-sr")!.textContent).toBe("a/one, chunk 1 / 3, Failed, disk full");
  });

  it("a plan of only empty files shows so, with no focusable canvas", () => {
    const m = mount([{ kind: "plan", files: [file("x", 0, false), file("y", 0, false)], removed: ["gone"] }]);
    const empty = document.querySelector<HTMLElement>(".chunk-map-empty")!;
    expect(empty.hidden).toBe(false);
    expect(empty.textContent).toBe("2 empty files, no chunk data");
    expect(screen.getByRole("img")).not.toHaveAttribute("tabindex");
    expect(m.overview()).toBe("0 chunks");
    expect(document.querySelector<HTMLElement>(".chunk-map-navigation")!.hidden).toBe(true);
  });

  it("before any plan both lines read Preparing file inventory…", () => {
    mount();
    expect(document.querySelector(".chunk-map-empty")!.textContent).toBe("Preparing file inventory…");
    expect(document.querySelector(".chunk-map-overview")!.textContent).toBe("Preparing file inventory…");
    expect(screen.getByRole("img")).toHaveAttribute("aria-label", "Chunk map. Preparing. Page 1 of 1.");
  });

  it("many events between two frames cost one paint", () => {
    const m = mount([{ kind: "plan", files: [file("a", 50)], removed: [] }, downloading(50 * MiB)]);
    const paints = () => m.ctx().ops.length;
    act(() => {
      for (let i = 0; i < 50; i++)
        m.model.accept({ kind: "chunk", path: "a", bytes: MiB, bytes_done: (i + 1) * MiB, source: "downloaded" });
    });
    expect(frames.pending()).toBe(1);
    act(() => void frames.run());
    expect(frames.pending()).toBe(0);
    expect(paints()).toBeGreaterThan(0);
  });
});

describe("leaving the view and coming back", () => {
  const boxWidth = (width: number) =>
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockReturnValue({ left: 0, top: 0, width, height: 96 } as DOMRect);
  const renderer = (model: ChunkMapModel, frames: FrameReport[]) => {
    const box = document.createElement("div");
    const canvas = document.createElement("canvas");
    box.append(canvas);
    document.body.append(box);
    return new ChunkMapRenderer(canvas, box, model, (f) => frames.push(f), { baseHeight: 96, maxHeight: 192, minBlock: 3, gap: 1 });
  };

  // The next panel may first measure a provisional width (here a wider box)
  // before the final one: the page kept must come back, not the page that
  // holds the first chunk under the provisional grid.
  it.each([
    ["a page", (r: ChunkMapRenderer) => r.setPage(10), "Point to a block or use arrow keys to inspect a chunk."],
    [
      "a selection that the focus leaving later cleared",
      (r: ChunkMapRenderer) => (r.setPage(10), r.move(1), r.clearSelection()),
      "Point to a block or use arrow keys to inspect a chunk.",
    ],
    ["a selected chunk", (r: ChunkMapRenderer) => (r.setPage(10), r.move(1)), "a, chunk 47,521 / 100,000, Will change"],
  ])("keeps %s through a provisional grid", (_, act, selection) => {
    const model = new ChunkMapModel();
    model.begin();
    model.accept({ kind: "plan", files: [file("a", 100_000)], removed: [] });
    boxWidth(400);
    const seen: FrameReport[] = [];
    const first = renderer(model, seen);
    act(first);
    frames.run();
    const kept = seen.at(-1)!;
    expect(kept.page).toBe(10);
    first.destroy();

    boxWidth(600);
    const shown: FrameReport[] = [];
    const next = renderer(model, shown);
    frames.run();
    boxWidth(400);
    window.dispatchEvent(new Event("resize"));
    frames.run();
    expect([shown.at(-1)!.page, shown.at(-1)!.grid.capacity, shown.at(-1)!.selection]).toEqual([10, kept.grid.capacity, selection]);
    next.destroy();
  });
});
