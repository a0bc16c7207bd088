import { useEffect, useId, useLayoutEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";

// The page draws its own hover texts. A `title` is drawn by the engine as a
// native tooltip placed on the screen, where it crosses the window's edges;
// here an element carries its text in `data-tooltip` and one layer, mounted
// once at the root, shows it inside the window.

const selector = "[data-tooltip]";
const showDelayMs = 500;
// Between the control and its tooltip, and between the tooltip and the window's edges.
const gapPx = 6;
const marginPx = 8;
// However long its text (a program can name itself with thousands of
// characters), a tooltip covers at most this much: the rest is cut.
export const tooltipMaxPx = { width: 320, height: 220 };
// An element whose own words a tooltip from inside it must never cover names,
// in this attribute, the part of it (a selector) that tooltips stay inside.
const boundsAttribute = "data-tooltip-bounds";

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

// Below the control and centred on it; above it when there is no room below;
// then moved along each axis so that it never crosses the edges of the area
// it is shown in (the window, or the part of a dialog given for it).
export function placeTooltip(
  anchor: Box,
  tip: { width: number; height: number },
  area: { left?: number; top?: number; width: number; height: number },
) {
  const x0 = area.left ?? 0;
  const y0 = area.top ?? 0;
  const clamp = (v: number, size: number, start: number, room: number) =>
    Math.max(start + marginPx, Math.min(v, start + room - marginPx - size));
  const below = anchor.top + anchor.height + gapPx;
  const above = anchor.top - gapPx - tip.height;
  const fitsBelow = below + tip.height <= y0 + area.height - marginPx;
  const top = fitsBelow || above < y0 + marginPx ? below : above;
  return {
    left: clamp(anchor.left + anchor.width / 2 - tip.width / 2, tip.width, x0, area.width),
    top: clamp(top, tip.height, y0, area.height),
  };
}

// Where the tooltip of `target` may be: the part its dialog gives for it, else the window.
function areaOf(target: Element): Box {
  const host = target.closest(`[${boundsAttribute}]`);
  const part = host && (host.querySelector(host.getAttribute(boundsAttribute) ?? "") ?? host);
  if (part) {
    const r = part.getBoundingClientRect();
    return { left: r.left, top: r.top, width: r.width, height: r.height };
  }
  return { left: 0, top: 0, width: document.documentElement.clientWidth, height: document.documentElement.clientHeight };
}

const normalised = (s: string | null | undefined) => (s ?? "").replace(/\s+/g, " ").trim();

// What a screen reader already announces as the element's name, near enough
// to tell whether the tooltip would only repeat it.
function accessibleName(el: Element): string {
  const ids = el.getAttribute("aria-labelledby");
  if (ids)
    return normalised(
      ids
        .split(/\s+/)
        .map((id) => document.getElementById(id)?.textContent ?? "")
        .join(" "),
    );
  return normalised(el.getAttribute("aria-label") ?? el.textContent);
}

function tooltipOf(node: EventTarget | null): Element | null {
  return node instanceof Element ? node.closest(selector) : null;
}

interface Shown {
  target: Element;
  text: string;
}

export function TooltipLayer() {
  const id = useId();
  const [shown, setShown] = useState<Shown | null>(null);
  const tipRef = useRef<HTMLDivElement>(null);
  // The element whose tooltip is shown or waiting for its delay.
  const active = useRef<Element | null>(null);
  const timer = useRef<number | undefined>(undefined);
  // A focus that follows a press is the pointer's, not the keyboard's.
  const pressed = useRef(false);

  useEffect(() => {
    const hide = () => {
      window.clearTimeout(timer.current);
      active.current = null;
      setShown(null);
    };
    const show = (target: Element) => {
      const text = normalised(target.getAttribute("data-tooltip"));
      if (text) setShown({ target, text });
      else hide();
    };
    const onPointerOver = (e: PointerEvent) => {
      if (e.pointerType === "touch") return;
      const target = tooltipOf(e.target);
      if (target === active.current) return;
      hide();
      if (!target) return;
      active.current = target;
      timer.current = window.setTimeout(() => show(target), showDelayMs);
    };
    const onPointerOut = (e: PointerEvent) => {
      if (e.relatedTarget === null) hide();
    };
    const onFocusIn = (e: FocusEvent) => {
      const target = tooltipOf(e.target);
      if (!target || target !== e.target || pressed.current) return;
      window.clearTimeout(timer.current);
      active.current = target;
      show(target);
    };
    const onFocusOut = (e: FocusEvent) => {
      if (active.current && e.target instanceof Node && active.current.contains(e.target)) hide();
    };
    const onPointerDown = () => {
      pressed.current = true;
      hide();
    };
    // Escape goes on to whatever else it closes.
    const onKeyDown = (e: KeyboardEvent) => {
      pressed.current = false;
      if (e.key === "Escape") hide();
    };
    // One signal takes every listener off again.
    const listening = new AbortController();
    const options = { capture: true, passive: true, signal: listening.signal };
    document.addEventListener("pointerover", onPointerOver, options);
    document.addEventListener("pointerout", onPointerOut, options);
    document.addEventListener("pointerdown", onPointerDown, options);
    document.addEventListener("focusin", onFocusIn, options);
    document.addEventListener("focusout", onFocusOut, options);
    document.addEventListener("keydown", onKeyDown, options);
    document.addEventListener("scroll", hide, options);
    window.addEventListener("resize", hide, { signal: listening.signal });
    window.addEventListener("blur", hide, { signal: listening.signal });
    return () => {
      window.clearTimeout(timer.current);
      listening.abort();
    };
  }, []);

  // While shown: follow a change of the text, and go when the control does.
  const target = shown?.target;
  useEffect(() => {
    if (!target) return;
    const observer = new MutationObserver(() => {
      const text = normalised(target.getAttribute("data-tooltip"));
      if (!target.isConnected || !text) {
        active.current = null;
        setShown(null);
      } else setShown((s) => (s && s.target === target && s.text !== text ? { target, text } : s));
    });
    observer.observe(document.body, { childList: true, subtree: true, attributes: true, attributeFilter: ["data-tooltip"] });
    return () => observer.disconnect();
  }, [target]);

  // Bounded by its area, then placed once its size is known, before it is painted.
  useLayoutEffect(() => {
    const tip = tipRef.current;
    if (!shown || !tip) return;
    const area = areaOf(shown.target);
    tip.style.maxWidth = `${Math.max(0, Math.min(tooltipMaxPx.width, area.width - 2 * marginPx))}px`;
    tip.style.maxHeight = `${Math.max(0, Math.min(tooltipMaxPx.height, area.height - 2 * marginPx))}px`;
    const { left, top } = placeTooltip(shown.target.getBoundingClientRect(), tip.getBoundingClientRect(), area);
    tip.style.left = `${left}px`;
    tip.style.top = `${top}px`;
    tip.style.visibility = "visible";
  }, [shown]);

  // Described by the tooltip only where it says more than the name.
  useLayoutEffect(() => {
    if (!shown || shown.text === accessibleName(shown.target)) return;
    const el = shown.target;
    const before = el.getAttribute("aria-describedby");
    el.setAttribute("aria-describedby", before ? `${before} ${id}` : id);
    return () => {
      if (before === null) el.removeAttribute("aria-describedby");
      else el.setAttribute("aria-describedby", before);
    };
  }, [shown, id]);

  if (!shown) return null;
  return createPortal(
    <div
      ref={tipRef}
      id={id}
      role="tooltip"
      style={{ left: 0, top: 0, visibility: "hidden" }}
      className={
        "pointer-events-none fixed z-[150] max-h-[min(220px,calc(100vh-16px))] max-w-[min(320px,calc(100vw-16px))] overflow-hidden " +
        "rounded-md border border-line-strong bg-raised px-2 py-1 text-[12px] leading-snug text-white shadow-dialog [overflow-wrap:anywhere]"
      }
    >
      {shown.text}
    </div>,
    document.body,
  );
}
