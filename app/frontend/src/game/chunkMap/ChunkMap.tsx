// The chunk-map panel: the canvas, its legend, the inspector line and the
// page controls. Texts are written straight into their elements after each
// paint; the component itself re-renders only when the quarantine count or
// the set of drawn states changes.
import { useEffect, useId, useRef, useState, type KeyboardEvent, type PointerEvent } from "react";
import type { ChunkLight } from "../../state/chunkLight";
import { LIGHT_COLOURS, LIGHT_LABELS, LIGHT_PATTERNS } from "./lights";
import { chunkMapModel, type ChunkMapModel } from "../../state/chunkMapModel";
import { ChunkMapRenderer, type FrameReport } from "./renderer";
import "./chunkMap.css";

const PREPARING = "Preparing file inventory…";
const grouped = (n: number) => n.toLocaleString();
const plural = (n: number, one: string, many: string) => `${grouped(n)} ${n === 1 ? one : many}`;

// The stage shown, the percent and whether the percent means anything yet.
function progressOf(model: ChunkMapModel): { stage: string; percent: number; determinate: boolean } {
  const stage = model.paused ? "Paused" : model.stage;
  const percent = model.finished ? 100 : model.totalBytes > 0 ? Math.min(100, Math.floor((model.bytesDone / model.totalBytes) * 100)) : 0;
  const determinate =
    model.finished || (model.totalBytes > 0 && !["Preparing", "Cleaning", "Finalizing", "Verifying", "Cancelled"].includes(stage));
  return { stage, percent, determinate };
}

function overviewText(model: ChunkMapModel, r: FrameReport): string {
  if (r.quarantined > 0) return `${plural(r.quarantined, "file", "files")} quarantined`;
  if (!model.hasPlan) return PREPARING;
  const chunks = grouped(r.inventory.chunks);
  if (model.finished) return `${chunks} chunks ready`;
  if (model.paused) return `${chunks} chunks, paused`;
  return r.deltaCount > 0 ? `${chunks} chunks, ${plural(r.deltaCount, "file", "files")} patching` : `${chunks} chunks`;
}

function emptyText(model: ChunkMapModel, r: FrameReport): string {
  if (!model.hasPlan) return PREPARING;
  if (r.inventory.emptyFiles > 0) return `${grouped(r.inventory.emptyFiles)} empty files, no chunk data`;
  return "No chunk data in this build";
}

const sameStates = (a: ChunkLight[], b: ChunkLight[]) => a.length === b.length && a.every((s, i) => s === b[i]);

export interface ChunkMapProps {
  model?: ChunkMapModel;
  // Hears every frame report after the panel has taken it.
  onFrame?: (report: FrameReport) => void;
}

export function ChunkMap({ model = chunkMapModel, onFrame: hostFrame }: ChunkMapProps) {
  const inspectorId = useId();
  const canvasId = useId();
  const surface = useRef<HTMLDivElement>(null);
  const box = useRef<HTMLDivElement>(null);
  const canvas = useRef<HTMLCanvasElement>(null);
  const status = useRef<HTMLDivElement>(null);
  const empty = useRef<HTMLDivElement>(null);
  const message = useRef<HTMLDivElement>(null);
  const inspector = useRef<HTMLDivElement>(null);
  const overview = useRef<HTMLDivElement>(null);
  const nav = useRef<HTMLDivElement>(null);
  const pageText = useRef<HTMLSpanElement>(null);
  const prev = useRef<HTMLButtonElement>(null);
  const next = useRef<HTMLButtonElement>(null);
  const renderer = useRef<ChunkMapRenderer | null>(null);
  const report = useRef<FrameReport | null>(null);
  // The next announcement is the inspector text (after keyboard or issue navigation).
  const announceSelection = useRef(false);
  const announced = useRef<{ stage: string; tens: number | null; quarantined: number } | null>(null);
  const frameListener = useRef(hostFrame);
  frameListener.current = hostFrame;
  const [quarantined, setQuarantined] = useState(0);
  const [states, setStates] = useState<ChunkLight[]>([]);

  useEffect(() => {
    const onFrame = (r: FrameReport) => {
      report.current = r;
      const chunks = r.inventory.chunks;
      const { stage, percent, determinate } = progressOf(model);
      overview.current!.textContent = overviewText(model, r);
      const inspecting = r.focusedPath !== null;
      inspector.current!.textContent = inspecting ? r.selection : "";
      const focusedEntry = r.focusedPath !== null ? model.files.get(r.focusedPath) : undefined;
      message.current!.dataset.hoverError = focusedEntry?.quarantined ? "true" : "false";
      message.current!.dataset.hasErrors = r.quarantined > 0 ? "true" : "false";
      pageText.current!.textContent = `${r.page + 1} / ${r.pages}`;
      pageText.current!.setAttribute("aria-label", `Page ${r.page + 1} of ${r.pages}`);
      nav.current!.hidden = r.pages <= 1;
      nav.current!.dataset.tooltip = `${grouped(r.first + 1)}–${grouped(r.end)} / ${grouped(chunks)} chunks`;
      prev.current!.disabled = r.page === 0;
      next.current!.disabled = r.page >= r.pages - 1;
      empty.current!.hidden = chunks > 0;
      empty.current!.textContent = emptyText(model, r);
      const c = canvas.current!;
      if (chunks > 0) c.tabIndex = 0;
      else c.removeAttribute("tabindex");
      c.setAttribute("aria-label", `Chunk map. ${stage}. Page ${r.page + 1} of ${r.pages}.`);

      if (announceSelection.current) {
        announceSelection.current = false;
        status.current!.textContent = r.selection;
      } else {
        const tens = determinate ? Math.floor(percent / 10) : null;
        const last = announced.current;
        if (!last || last.stage !== stage || last.tens !== tens || last.quarantined !== r.quarantined) {
          announced.current = { stage, tens, quarantined: r.quarantined };
          const files = r.inventory.files.length;
          status.current!.textContent =
            `${stage}${determinate ? `, ${percent}% processed` : ""}. ${grouped(r.complete)} / ${grouped(files)} files ready.` +
            (r.quarantined > 0 ? ` ${grouped(r.quarantined)} quarantined files.` : "");
        }
      }
      setQuarantined((q) => (q === r.quarantined ? q : r.quarantined));
      setStates((s) => (sameStates(s, r.states) ? s : r.states));
      frameListener.current?.(r);
    };
    renderer.current = new ChunkMapRenderer(canvas.current!, box.current!, model, onFrame, {
      baseHeight: 96,
      maxHeight: 192,
      minBlock: 3,
      gap: 1,
    });
    return () => {
      renderer.current?.destroy();
      renderer.current = null;
    };
  }, [model]);

  // The button row changes the layout: put the canvas back on whole pixels.
  useEffect(() => renderer.current?.alignToPixels(), [quarantined]);

  const inspectAt = (e: PointerEvent<HTMLCanvasElement>) => {
    renderer.current?.selectAt(e.clientX, e.clientY);
    surface.current!.dataset.inspecting = "true";
  };
  const stopInspecting = () => {
    if (document.activeElement === canvas.current) return;
    renderer.current?.clearSelection();
    surface.current!.dataset.inspecting = "false";
  };
  const onKey = (e: KeyboardEvent<HTMLCanvasElement>) => {
    const r = renderer.current;
    const frame = report.current;
    if (!r || !frame) return;
    const chunks = frame.inventory.chunks;
    const moves: Record<string, () => void> = {
      ArrowUp: () => r.move(-1),
      ArrowDown: () => r.move(1),
      ArrowLeft: () => r.move(-r.grid.rows),
      ArrowRight: () => r.move(r.grid.rows),
      Home: () => r.select(0),
      End: () => r.select(chunks - 1),
    };
    if (moves[e.key]) {
      e.preventDefault();
      announceSelection.current = true;
      moves[e.key]();
    } else if (e.key === "PageUp" || e.key === "PageDown") {
      e.preventDefault();
      r.setPage(r.page + (e.key === "PageUp" ? -1 : 1));
    }
  };

  return (
    <section className="chunk-map" aria-label="Chunk map update progress">
      <div ref={status} className="chunk-map-sr" aria-live="polite" aria-atomic="true" />
      <div
        ref={surface}
        className="chunk-map-surface"
        data-inspecting="false"
        onPointerLeave={stopInspecting}
        onBlur={(e) => {
          if (surface.current!.contains(e.relatedTarget as Node | null)) return;
          // Deferred: a blur because the panel is going away must not
          // clear the place its renderer keeps for the next one. The timer
          // may run late, after the focus came back (a click on the page
          // controls, then the keyboard on the canvas): then it never left.
          const r = renderer.current;
          const s = surface.current!;
          setTimeout(() => {
            if (renderer.current !== r || !s.isConnected || s.contains(document.activeElement)) return;
            r?.clearSelection();
            s.dataset.inspecting = "false";
          });
        }}
      >
        <div ref={box} className="chunk-map-canvas">
          <div ref={empty} className="chunk-map-empty">
            {PREPARING}
          </div>
          <canvas
            ref={canvas}
            id={canvasId}
            role="img"
            aria-label="Preparing chunk map"
            aria-describedby={inspectorId}
            onPointerMove={(e) => {
              if (e.pointerType === "mouse" || e.pointerType === "pen") inspectAt(e);
            }}
            onPointerDown={inspectAt}
            onFocus={() => (surface.current!.dataset.inspecting = "true")}
            onKeyDown={onKey}
          />
        </div>
        <div className="chunk-map-legend" aria-hidden="true">
          {states.map((s) => (
            <span key={s} className="chunk-map-legend-item">
              <span className="chunk-map-swatch" data-pattern={LIGHT_PATTERNS[s]} style={{ background: LIGHT_COLOURS[s] }} />
              {LIGHT_LABELS[s]}
            </span>
          ))}
        </div>
        <div ref={message} className="chunk-map-message" data-has-errors="false" data-hover-error="false">
          <div ref={inspector} id={inspectorId} className="chunk-map-inspector" />
          <div ref={overview} className="chunk-map-overview">
            {PREPARING}
          </div>
          {quarantined > 0 && (
            <button
              type="button"
              className="chunk-map-issue"
              aria-controls={canvasId}
              onClick={() => {
                announceSelection.current = true;
                renderer.current?.nextIssue();
                canvas.current?.focus({ preventScroll: true });
              }}
            >
              Show next error →
            </button>
          )}
        </div>
      </div>
      <div ref={nav} className="chunk-map-navigation" role="group" aria-label="Chunk map pages" hidden>
        <button
          ref={prev}
          type="button"
          aria-label="Previous chunk page"
          onClick={() => renderer.current?.setPage(renderer.current.page - 1)}
        >
          ‹
        </button>
        <span ref={pageText} className="chunk-map-page">
          1 / 1
        </span>
        <button ref={next} type="button" aria-label="Next chunk page" onClick={() => renderer.current?.setPage(renderer.current.page + 1)}>
          ›
        </button>
      </div>
    </section>
  );
}
