// The window has no system frame and the web view no drag CSS, so regions of
// the page move the window themselves: a primary press starts the shell's
// move drag, a double-click maximises or restores. Presses on controls inside
// a region keep their own meaning.
import type { MouseEvent } from "react";
import { currentWindowLabel, invokeCommand } from "../api/bridge";

const interactive = "button, a, input, textarea, select, label, [role='button'], [role='menu'], [role='menuitem'], [data-no-drag]";

function fromControl(e: MouseEvent): boolean {
  const target = e.target as Element | null;
  return !!target?.closest?.(interactive);
}

const windowCommand = (action: "start_dragging" | "internal_toggle_maximize") =>
  invokeCommand(`plugin:window|${action}`, { label: currentWindowLabel() }).catch((err) => console.warn(`${action} failed`, err));

export const dragRegion = {
  onMouseDown(e: MouseEvent) {
    if (e.button !== 0 || e.detail > 1 || fromControl(e)) return;
    void windowCommand("start_dragging");
  },
  onDoubleClick(e: MouseEvent) {
    if (e.button !== 0 || fromControl(e)) return;
    void windowCommand("internal_toggle_maximize");
  },
};

// The launcher keeps running in the tray.
export function hideWindow(): void {
  invokeCommand("plugin:window|hide", { label: currentWindowLabel() }).catch((err) => console.error("hide() failed", err));
}
