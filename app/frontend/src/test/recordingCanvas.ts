// A 2D context of our own that records what is drawn, and animation frames
// the test runs by hand (jsdom draws nothing; the npm canvas package needs a
// download).
import { vi } from "vitest";

export interface DrawOp {
  op: "fillRect" | "strokeRect";
  style: string;
  x: number;
  y: number;
  w: number;
  h: number;
}

export class RecordingContext {
  fillStyle = "#000000";
  strokeStyle = "#000000";
  lineWidth = 1;
  imageSmoothingEnabled = true;
  ops: DrawOp[] = [];
  // A fill of the whole canvas starts a new picture: only the last paint is kept.
  fillRect(x: number, y: number, w: number, h: number) {
    if (x === 0 && y === 0 && w === this.canvasSize[0] && h === this.canvasSize[1]) this.ops = [];
    this.ops.push({ op: "fillRect", style: String(this.fillStyle), x, y, w, h });
  }
  strokeRect(x: number, y: number, w: number, h: number) {
    this.ops.push({ op: "strokeRect", style: String(this.strokeStyle), x, y, w, h });
  }
  canvasSize: [number, number] = [0, 0];
  // The fills of exactly one block at (x, y), in drawing order.
  fillsAt(x: number, y: number, size: number): string[] {
    return this.ops.filter((o) => o.op === "fillRect" && o.x === x && o.y === y && o.w === size && o.h === size).map((o) => o.style);
  }
  // A fill strictly inside the block (the hollow of a waiting block).
  hasInnerFill(x: number, y: number, size: number): boolean {
    return this.ops.some((o) => o.op === "fillRect" && o.x > x && o.y > y && o.x + o.w < x + size && o.y + o.h < y + size);
  }
}

export function installRecordingCanvas(): Map<HTMLCanvasElement, RecordingContext> {
  const contexts = new Map<HTMLCanvasElement, RecordingContext>();
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockImplementation(function (this: HTMLCanvasElement) {
    let c = contexts.get(this);
    if (!c) contexts.set(this, (c = new RecordingContext()));
    c.canvasSize = [this.width, this.height];
    return c as unknown as CanvasRenderingContext2D;
  } as never);
  return contexts;
}

// Animation frames that run only when the test says so.
export function installManualFrames() {
  let queue = new Map<number, FrameRequestCallback>();
  let next = 1;
  vi.stubGlobal("requestAnimationFrame", (cb: FrameRequestCallback) => {
    queue.set(next, cb);
    return next++;
  });
  vi.stubGlobal("cancelAnimationFrame", (id: number) => void queue.delete(id));
  return {
    pending: () => queue.size,
    run() {
      const now = queue;
      queue = new Map();
      for (const cb of now.values()) cb(performance.now());
      return now.size;
    },
  };
}
