// The throughput chart: the sampler's last 20 s of download bars and the
// disk-write line, on a scale of four nice steps. A plain SVG drawing,
// redrawn only when the series or the box change.
import { memo, useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { formatSpeed, useUnitSystem, type UnitSystem } from "../api/units";
import { useLauncher } from "../state/LauncherProvider";
import { SAMPLES_KEPT, type SpeedSeries } from "../state/speedSampler";
import { CHART_LEVELS, chartLabel, chartScale, type ChartScale } from "./chartScale";

export const INSET = { top: 6, right: 64, bottom: 14, left: 2 };

export interface ChartLayout {
  scale: ChartScale;
  plot: { x0: number; y0: number; w: number; h: number };
  grid: { y: number; label: string }[];
  bars: { x: number; y: number; width: number; height: number }[];
  line: string | null;
}

// The series as the chart and its legend show them. A job that is not
// downloading now has a rate of 0 now: the chart ends in that 0, as the
// legend says, rather than in the last rate it sampled.
export function shownSeries(series: SpeedSeries, active: boolean): SpeedSeries {
  if (active || series.download.length === 0) return series;
  return { download: [...series.download, 0].slice(-SAMPLES_KEPT), disk: [...series.disk, 0].slice(-SAMPLES_KEPT) };
}

const newest = (values: readonly number[]) => (values.length > 0 ? values[values.length - 1] : 0);

export function chartLayout(series: SpeedSeries, W: number, H: number, system: UnitSystem): ChartLayout {
  const w = Math.max(0, W - INSET.left - INSET.right);
  const h = Math.max(0, H - INSET.top - INSET.bottom);
  const x0 = INSET.left;
  const y0 = INSET.top;
  const largest = Math.max(0, ...series.download, ...series.disk);
  const scale = chartScale(largest, system);
  const yOf = (v: number) => y0 + h - (Math.min(v, scale.top) / scale.top) * h;
  const column = w / SAMPLES_KEPT;
  const edge = (n: number, i: number) => Math.round(x0 + w - (n - i) * column);
  const base = y0 + h;

  // Nothing has moved yet: a scale of fractions of a byte would only mislead.
  const idle = largest === 0;
  const grid = Array.from({ length: CHART_LEVELS }, (_, k) => {
    const value = (k + 1) * scale.step;
    return { y: yOf(value), label: idle ? "" : chartLabel(value, scale.unit, system) };
  });
  const n = series.download.length;
  const bars = series.download.map((v, i) => {
    const left = edge(n, i);
    const top = Math.round(yOf(v));
    return { x: left, y: top, width: Math.max(1, edge(n, i + 1) - left - 1), height: Math.max(0, base - top) };
  });
  const m = series.disk.length;
  const line =
    m >= 2 ? series.disk.map((v, i) => `${((edge(m, i) + edge(m, i + 1)) / 2).toFixed(1)},${yOf(v).toFixed(1)}`).join(" ") : null;
  return { scale, plot: { x0, y0, w, h }, grid, bars, line };
}

const Drawing = memo(function Drawing({ series, W, H, system }: { series: SpeedSeries; W: number; H: number; system: UnitSystem }) {
  const layout = useMemo(() => chartLayout(series, W, H, system), [series, W, H, system]);
  const { x0, y0, w, h } = layout.plot;
  const base = y0 + h;
  const right = x0 + w;
  const labelX = right + 4;
  const ticks = [0, 10, 20].map((s) => right - (s / 20) * w);
  return (
    <svg width={W} height={H} className="block font-mono text-[10px] tabular-nums" role="img" aria-label="Throughput, last 20 seconds">
      {layout.grid.map((g) => (
        <g key={g.y}>
          <line x1={x0} x2={right} y1={g.y} y2={g.y} strokeDasharray="3 4" className="stroke-line-strong" />
          <text x={labelX} y={g.y} dominantBaseline="middle" className="fill-text-label" data-part="grid-label">
            {g.label}
          </text>
        </g>
      ))}
      <line x1={x0} x2={right} y1={base} y2={base} className="stroke-line-strong" />
      <text x={labelX} y={base} dominantBaseline="middle" className="fill-text-label">
        0
      </text>
      {ticks.map((x) => (
        <line key={x} x1={x} x2={x} y1={base} y2={base + 3} className="stroke-line-strong" />
      ))}
      <text x={ticks[0]} y={H} textAnchor="end" className="fill-text-label">
        now
      </text>
      <text x={ticks[1]} y={H} textAnchor="middle" className="fill-text-label">
        -10s
      </text>
      <text x={ticks[2]} y={H} textAnchor="start" className="fill-text-label">
        -20s
      </text>
      <g shapeRendering="crispEdges" className="fill-brand/70" data-part="bars">
        {layout.bars.map((b, i) => (
          <rect key={i} x={b.x} y={b.y} width={b.width} height={b.height} />
        ))}
      </g>
      {layout.line && (
        <polyline points={layout.line} fill="none" strokeWidth={2} strokeLinejoin="round" className="stroke-info" data-part="disk" />
      )}
    </svg>
  );
});

function useBoxSize(): [React.RefObject<HTMLDivElement | null>, { W: number; H: number }] {
  const ref = useRef<HTMLDivElement>(null);
  const [size, setSize] = useState({ W: 0, H: 0 });
  useEffect(() => {
    const el = ref.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver((entries) => {
      const box = entries[entries.length - 1].contentRect;
      const W = Math.floor(box.width);
      const H = Math.floor(box.height);
      setSize((s) => (s.W === W && s.H === H ? s : { W, H }));
    });
    observer.observe(el);
    return () => observer.disconnect();
  }, []);
  return [ref, size];
}

export function SpeedChart({ active }: { active: boolean }) {
  const { sampler } = useLauncher((l) => ({ sampler: l.sampler }));
  const sampled = useSyncExternalStore(sampler.subscribe, sampler.getSnapshot, sampler.getSnapshot);
  const series = useMemo(() => shownSeries(sampled, active), [sampled, active]);
  const [system] = useUnitSystem();
  const [box, { W, H }] = useBoxSize();
  return (
    <div className="flex h-full min-h-0 flex-col gap-1.5">
      <div className="flex items-center gap-4 text-[11px] font-bold uppercase tracking-[0.06em] text-text-muted">
        <span className="flex items-center gap-1.5">
          <span className="h-[10px] w-3 bg-brand/70" aria-hidden="true" />
          Download
          <span className="font-mono normal-case tracking-normal text-white" data-testid="download-speed">
            {formatSpeed(newest(series.download), system)}
          </span>
        </span>
        <span className="flex items-center gap-1.5">
          <span className="h-[2px] w-3 bg-info" aria-hidden="true" />
          Disk write
          <span className="font-mono normal-case tracking-normal text-white" data-testid="disk-speed">
            {formatSpeed(newest(series.disk), system)}
          </span>
        </span>
      </div>
      <div ref={box} className="min-h-0 flex-1">
        {W > 0 && H > 0 && <Drawing series={series} W={W} H={H} system={system} />}
      </div>
    </div>
  );
}
