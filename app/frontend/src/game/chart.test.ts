// The throughput chart's scale, geometry and labels.
import { describe, expect, it } from "vitest";
import { chartLabel, chartScale } from "./chartScale";
import { chartLayout } from "./SpeedChart";

const KiB = 1024;
const MiB = 1024 * KiB;
const TiB = 1024 ** 4;

describe("the chart's scale", () => {
  it.each([
    ["samples of 0 only", 0, "binary", { step: 0.25, top: 1, unit: 0 }],
    ["bytes below the base", 1000, "binary", { step: 250, top: 1000, unit: 0 }],
    ["3,000,000 B/s climbs to MiB", 3_000_000, "binary", { step: MiB, top: 4 * MiB, unit: 2 }],
    ["2,500 B/s in decimal units", 2500, "decimal", { step: 1000, top: 4000, unit: 1 }],
    ["the first nice step that fits", 9 * KiB, "binary", { step: 2.5 * KiB, top: 10 * KiB, unit: 1 }],
    ["no nice step fits in the last unit", 5000 * TiB, "binary", { step: 1250 * TiB, top: 5000 * TiB, unit: 4 }],
  ] as const)("%s", (_, largest, system, scale) => expect(chartScale(largest, system)).toEqual(scale));

  it.each([
    [2.5 * MiB, 2, "2.5 MiB/s"],
    [MiB, 2, "1 MiB/s"],
    [0.25, 0, "0.25 B/s"],
    [1.5 * KiB, 1, "1.5 KiB/s"],
  ])("%d B/s in unit %i reads %s", (v, unit, text) => expect(chartLabel(v, unit, "binary")).toBe(text));
});

describe("the chart's geometry", () => {
  // A plot of 400 x 100 px: columns of 10 px.
  const W = 2 + 400 + 64;
  const H = 6 + 100 + 14;

  it("puts the newest bar at the right edge and each bar in its column", () => {
    const layout = chartLayout({ download: [MiB, 2 * MiB], disk: [] }, W, H, "binary");
    expect(layout.scale).toEqual({ step: 0.5 * MiB, top: 2 * MiB, unit: 2 });
    expect(layout.bars).toEqual([
      { x: 382, y: 56, width: 9, height: 50 },
      { x: 392, y: 6, width: 9, height: 100 },
    ]);
    expect(layout.grid.map((g) => [g.y, g.label])).toEqual([
      [81, "0.5 MiB/s"],
      [56, "1 MiB/s"],
      [31, "1.5 MiB/s"],
      [6, "2 MiB/s"],
    ]);
    expect(layout.line).toBeNull();
  });

  it("labels no levels while every sample is 0, and labels them from the first one that is not", () => {
    const idle = chartLayout({ download: [0, 0], disk: [0, 0] }, W, H, "binary");
    expect(idle.grid.map((g) => g.label)).toEqual(["", "", "", ""]);
    expect(idle.bars.every((b) => b.height === 0)).toBe(true);
    const moving = chartLayout({ download: [0, 1], disk: [0, 0] }, W, H, "binary");
    expect(moving.grid.map((g) => g.label)).toEqual(["0.25 B/s", "0.5 B/s", "0.75 B/s", "1 B/s"]);
  });

  it("draws the disk line through the centres of its columns", () => {
    const layout = chartLayout({ download: [0, 0, 0], disk: [0, 4, 2] }, W, H, "binary");
    expect(layout.line).toBe("377.0,106.0 387.0,6.0 397.0,56.0");
  });

  it("a full series of 40 starts at the left edge", () => {
    const layout = chartLayout({ download: Array(40).fill(1), disk: [] }, W, H, "binary");
    expect(layout.bars[0].x).toBe(2);
    expect(layout.bars.at(-1)!.x + layout.bars.at(-1)!.width + 1).toBe(402);
  });
});
