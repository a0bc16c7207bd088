// A long list drawn in a window: only the rows in and near the scroller's
// view exist, spacers stand in for the rest. Row heights are measured as rows
// appear (an estimate until then). The first row in sight is the anchor:
// whatever changes above it (rows measured, rows added before it), the
// scroll position follows so that it stays where the reader saw it.
import { useCallback, useLayoutEffect, useMemo, useRef, useState, type RefObject } from "react";

export interface WindowedRowsOptions {
  count: number;
  keyOf: (index: number) => string;
  // The height a row is taken to have before it was measured.
  estimate: number;
  // The element that scrolls; the list may sit anywhere inside it.
  scroller: RefObject<HTMLElement | null>;
  // The element holding the rows (the spacers go inside it).
  list: RefObject<HTMLElement | null>;
  // How far beyond the view rows are drawn, in pixels.
  overscan?: number;
  // Whether the first row in sight stays put when rows change above it (a
  // history that grows at the top); else the view keeps its scroll offset.
  anchored?: boolean;
}

export interface WindowedRows {
  start: number;
  end: number; // one past the last row drawn
  padTop: number;
  padBottom: number;
  // The ref of the row at `index`: it is measured while it exists.
  measure: (index: number) => (el: HTMLElement | null) => void;
  // Counts the measurements that changed a height.
  measured: number;
}

// Before the first layout (or where nothing lays out, as in unit tests) the
// view is taken to be this tall.
const UNKNOWN_VIEW_PX = 800;

export function useWindowedRows({
  count,
  keyOf,
  estimate,
  scroller,
  list,
  overscan = 600,
  anchored = false,
}: WindowedRowsOptions): WindowedRows {
  const heights = useRef(new Map<string, number>());
  const [measured, setMeasured] = useState(0);
  const [view, setView] = useState({ top: 0, height: 0 });
  const keyOfRef = useRef(keyOf);
  keyOfRef.current = keyOf;

  const offsets = useMemo(() => {
    const out = new Float64Array(count + 1);
    for (let i = 0; i < count; i++) out[i + 1] = out[i] + (heights.current.get(keyOf(i)) ?? estimate);
    return out;
    // `measured` counts the measurements that changed a height.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [count, keyOf, estimate, measured]);
  const offsetsRef = useRef(offsets);
  offsetsRef.current = offsets;

  // Drawn rows by element, and the anchor: a row's key and its distance
  // from the scroller's top edge when last seen.
  const rows = useRef(new Map<Element, number>());
  // `at`: its content's distance from the scroller's top edge; `row`: the
  // row's own; `index`: where it was, to find it again fast.
  // `scroll`: the scroll offset then; one that moved since was the reader's.
  const anchor = useRef<{ key: string; at: number; row: number; index: number; scroll: number } | null>(null);
  const findAnchor = useCallback(() => {
    const s = scroller.current;
    if (!s || !anchored) return;
    const { top, bottom } = s.getBoundingClientRect();
    let best: { index: number; el: Element } | null = null;
    let first = Infinity;
    for (const [el, index] of rows.current) {
      if (!el.isConnected) continue;
      first = Math.min(first, index);
      const box = el.getBoundingClientRect();
      if (box.bottom <= top || box.top >= bottom) continue;
      if (!best || index < best.index) best = { index, el };
    }
    // A spacer in sight above the first drawn row: the reader jumped past the
    // rows drawn, and the window has yet to follow.
    if (best && best.index === first && best.index > 0 && best.el.getBoundingClientRect().top > top + 1) best = null;
    anchor.current = best
      ? {
          key: keyOfRef.current(best.index),
          at: edge(best.el) - top,
          row: best.el.getBoundingClientRect().top - top,
          index: best.index,
          scroll: s.scrollTop,
        }
      : null;
  }, [scroller, anchored]);
  const keepAnchor = useCallback(() => {
    const s = scroller.current;
    const a = anchor.current;
    if (!s || !a) return;
    // The reader scrolled since: the scroll's own event places the window.
    if (Math.abs(s.scrollTop - a.scroll) >= 1) {
      anchor.current = null;
      return;
    }
    for (const [el, index] of rows.current) {
      if (!el.isConnected || keyOfRef.current(index) !== a.key) continue;
      const shift = edge(el) - s.getBoundingClientRect().top - a.at;
      if (Math.abs(shift) >= 1) s.scrollTop += shift;
      a.scroll = s.scrollTop;
      return;
    }
  }, [scroller]);

  const readView = useCallback(() => {
    const s = scroller.current;
    const l = list.current;
    if (!s || !l) return;
    const listTop = l.getBoundingClientRect().top - s.getBoundingClientRect().top + s.scrollTop;
    const next = { top: s.scrollTop - listTop, height: s.clientHeight };
    setView((v) => (v.top === next.top && v.height === next.height ? v : next));
    findAnchor();
  }, [scroller, list, findAnchor]);

  useLayoutEffect(() => {
    const s = scroller.current;
    if (!s) return;
    readView();
    s.addEventListener("scroll", readView, { passive: true });
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(readView);
    observer?.observe(s);
    return () => {
      s.removeEventListener("scroll", readView);
      observer?.disconnect();
    };
  }, [scroller, readView]);

  const height = view.height > 0 ? view.height : UNKNOWN_VIEW_PX;
  // The window goes where the anchor is now: rows added before it move it.
  let top = view.top;
  const held = anchor.current;
  const at = held ? indexOf(held.key, held.index, count, keyOf) : -1;
  if (held && at >= 0) top = offsets[at] - held.row;
  const from = top - overscan;
  const to = top + height + overscan;
  const start = Math.max(0, firstEndingAfter(offsets, from));
  let end = start;
  while (end < count && offsets[end] < to) end++;
  const range = useRef({ start, end });
  range.current = { start, end };

  // One observer for every drawn row: a changed height is kept, and the
  // anchor held in place.
  const observer = useMemo(() => {
    if (typeof ResizeObserver === "undefined") return null;
    return new ResizeObserver((entries) => {
      let changed = 0;
      for (const entry of entries) {
        const index = rows.current.get(entry.target);
        if (index === undefined) continue;
        const key = keyOfRef.current(index);
        const h = (entry.target as HTMLElement).offsetHeight;
        if (h === heights.current.get(key)) continue;
        heights.current.set(key, h);
        changed++;
      }
      keepAnchor();
      if (changed > 0) setMeasured((m) => m + 1);
    });
  }, [keepAnchor]);
  useLayoutEffect(() => () => observer?.disconnect(), [observer]);

  const measure = useCallback(
    (index: number) => (el: HTMLElement | null) => {
      if (!el) return;
      for (const [known, i] of rows.current) if (i === index && known !== el) rows.current.delete(known);
      rows.current.set(el, index);
      // Its first report measures it.
      observer?.observe(el);
    },
    [observer],
  );
  // After each drawing: rows that left the window are no longer watched,
  // and the anchor is where it was.
  useLayoutEffect(() => {
    for (const [el, i] of rows.current) {
      if (i < range.current.start || i >= range.current.end || !el.isConnected) {
        observer?.unobserve(el);
        rows.current.delete(el);
      }
    }
    keepAnchor();
    findAnchor();
  });

  return { start, end, padTop: offsets[start], padBottom: offsets[count] - offsets[end], measure, measured };
}

// Where a row's content begins: a margin inside the row may change (a
// message that stops being the first), the content stays put.
function edge(row: Element): number {
  return (row.firstElementChild ?? row).getBoundingClientRect().top;
}

function indexOf(key: string, hint: number, count: number, keyOf: (i: number) => string): number {
  if (hint < count && keyOf(hint) === key) return hint;
  for (let i = 0; i < count; i++) if (keyOf(i) === key) return i;
  return -1;
}

// The first row whose bottom lies below `y`.
function firstEndingAfter(offsets: Float64Array, y: number): number {
  let lo = 0;
  let hi = offsets.length - 1;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (offsets[mid + 1] > y) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}
