import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { SpeedSampler } from "./speedSampler";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("SpeedSampler", () => {
  it("needs two readings in a row: a gap in the probe yields no sample", () => {
    const readings: ({ download: number; disk: number } | null)[] = [
      { download: 0, disk: 0 },
      { download: 1000, disk: 500 },
      null,
      { download: 5000, disk: 5000 },
      { download: 5500, disk: 5250 },
    ];
    const sampler = new SpeedSampler();
    sampler.begin(() => readings.shift() ?? null);
    vi.advanceTimersByTime(2500);
    expect(sampler.getSnapshot()).toEqual({ download: [2000, 1000], disk: [1000, 500] });
    sampler.stop();
  });

  it("a total that falls gives 0, never a negative rate; stop keeps the series", () => {
    let total = 10_000;
    const sampler = new SpeedSampler();
    const heard = vi.fn();
    sampler.subscribe(heard);
    sampler.begin(() => ({ download: total, disk: total }));
    vi.advanceTimersByTime(500);
    total = 0;
    vi.advanceTimersByTime(500);
    const series = sampler.getSnapshot();
    expect(series).toEqual({ download: [0], disk: [0] });
    sampler.stop();
    vi.advanceTimersByTime(5000);
    expect(sampler.getSnapshot()).toBe(series);
    expect(heard).toHaveBeenCalledTimes(2); // emptied by begin, one sample
  });

  it("keeps the last 40 samples, a new series object each tick", () => {
    let total = 0;
    const sampler = new SpeedSampler();
    sampler.begin(() => ({ download: (total += 500), disk: 0 }));
    vi.advanceTimersByTime(500);
    const seen = new Set<object>();
    for (let i = 0; i < 45; i++) {
      vi.advanceTimersByTime(500);
      seen.add(sampler.getSnapshot());
    }
    expect(seen.size).toBe(45);
    expect(sampler.getSnapshot().download).toHaveLength(40);
    sampler.begin(() => null);
    expect(sampler.getSnapshot().download).toEqual([]);
    sampler.stop();
  });
});
