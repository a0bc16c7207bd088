// The one shared throughput sampler: every 500 ms it turns the job's running
// byte totals into rates, keeping the last 40 of each (20 s).

export interface SpeedSeries {
  download: readonly number[];
  disk: readonly number[];
}

// Running totals in bytes, or null while nothing should be sampled.
export type SpeedProbe = () => { download: number; disk: number } | null;

export const SAMPLE_PERIOD_MS = 500;
export const SAMPLES_KEPT = 40;

const empty: SpeedSeries = Object.freeze({ download: Object.freeze([]), disk: Object.freeze([]) });

export class SpeedSampler {
  private series: SpeedSeries = empty;
  private timer: ReturnType<typeof setInterval> | undefined;
  private last: { download: number; disk: number; at: number } | null = null;
  private readonly listeners = new Set<() => void>();

  begin(probe: SpeedProbe): void {
    this.stopTimer();
    this.last = null;
    this.publish(empty);
    this.timer = setInterval(() => this.tick(probe), SAMPLE_PERIOD_MS);
  }

  // The series stay: a finished job's chart keeps its last 20 s.
  stop(): void {
    this.stopTimer();
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };

  getSnapshot = (): SpeedSeries => this.series;

  private tick(probe: SpeedProbe): void {
    const reading = probe();
    const at = Date.now();
    if (!reading) {
      this.last = null;
      return;
    }
    if (this.last) {
      const seconds = (at - this.last.at) / 1000;
      const rate = (now: number, before: number) => (seconds > 0 ? Math.max(0, (now - before) / seconds) : 0);
      this.publish({
        download: [...this.series.download, rate(reading.download, this.last.download)].slice(-SAMPLES_KEPT),
        disk: [...this.series.disk, rate(reading.disk, this.last.disk)].slice(-SAMPLES_KEPT),
      });
    }
    this.last = { ...reading, at };
  }

  private publish(series: SpeedSeries): void {
    this.series = series;
    for (const l of [...this.listeners]) l();
  }

  private stopTimer(): void {
    if (this.timer !== undefined) clearInterval(this.timer);
    this.timer = undefined;
  }
}

export const speedSampler = new SpeedSampler();
