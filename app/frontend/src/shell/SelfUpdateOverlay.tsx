import markPurple from "../assets/mark-purple.svg";
import wordmarkWhite from "../assets/wordmark-white.svg";
import { formatBytes } from "../api/units";
import { useEffect, useRef } from "react";
import { useLauncher } from "../state/LauncherProvider";

export function SelfUpdateOverlay() {
  const { selfUpdateInstalling } = useLauncher((l) => ({ selfUpdateInstalling: l.selfUpdateInstalling }));
  return selfUpdateInstalling ? <Overlay /> : null;
}

// Holds the focus while it shows: nothing behind it can be reached by Tab,
// clicked into focus or pressed with Enter.
function Overlay() {
  const { selfUpdate, selfUpdateProgress } = useLauncher((l) => ({ selfUpdate: l.selfUpdate, selfUpdateProgress: l.selfUpdateProgress }));
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const el = box.current;
    el?.focus();
    const keep = (e: FocusEvent) => {
      if (el && !el.contains(e.target as Node)) el.focus();
    };
    document.addEventListener("focusin", keep);
    return () => document.removeEventListener("focusin", keep);
  }, []);
  const version = selfUpdate?.latest_version;
  const downloaded = selfUpdateProgress?.downloaded ?? 0;
  const total = selfUpdateProgress?.total;
  const known = total != null && total > 0;
  const percent = known ? Math.min(100, Math.floor((downloaded / total) * 100)) : null;
  return (
    // A modal that holds the focus swallows the keys that would reach the page behind it.
    // eslint-disable-next-line jsx-a11y/no-noninteractive-element-interactions
    <div
      role="alertdialog"
      aria-modal="true"
      aria-busy="true"
      aria-label="Updating launcher"
      tabIndex={-1}
      ref={box}
      onKeyDown={(e) => {
        e.stopPropagation();
        // Nothing inside takes the focus, so Tab has nowhere to go.
        if (e.key === "Tab" || e.key === "Enter" || e.key === " ") e.preventDefault();
      }}
      onKeyUp={(e) => e.stopPropagation()}
      className="fixed inset-0 z-[200] flex flex-col items-center justify-center gap-5 bg-canvas text-center text-white focus:outline-none"
    >
      <div className="relative flex size-[120px] items-center justify-center">
        <svg viewBox="0 0 120 120" className="absolute inset-0 size-full animate-[spin_1.4s_linear_infinite]" aria-hidden="true">
          <circle cx="60" cy="60" r="56" fill="none" strokeWidth="4" stroke="white" strokeOpacity={0.1} />
          <path d="M60 4a56 56 0 0 1 56 56" fill="none" strokeWidth="4" strokeLinecap="round" className="stroke-info" />
        </svg>
        <img src={markPurple} alt="" className="h-12" draggable={false} />
      </div>
      <img src={wordmarkWhite} alt="Orvane" className="h-7" draggable={false} />
      <h1 className="text-[20px] font-extrabold">Updating launcher{version ? ` to ${version}` : ""}…</h1>
      <p className="text-[14px] text-text-secondary">Please wait - the launcher will restart automatically.</p>
      <div
        role="progressbar"
        aria-label="Launcher update progress"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={percent ?? undefined}
        className="relative h-2 w-[320px] overflow-hidden rounded-[2px] bg-line-card"
      >
        {percent !== null ? (
          <div className="h-full bg-info transition-[width]" style={{ width: `${percent}%` }} />
        ) : (
          <div className="h-full w-full animate-pulse bg-info/60" />
        )}
      </div>
      <p className="font-mono text-[12px] text-text-muted">
        {known ? `${formatBytes(downloaded)} / ${formatBytes(total)}` : formatBytes(downloaded)}
      </p>
    </div>
  );
}
