import { X } from "lucide-react";
import { hideWindow } from "./dragRegion";

// The window's only frame button: there is no minimise or maximise.
export function HideToTrayButton() {
  return (
    <button
      type="button"
      aria-label="Hide to system tray"
      data-tooltip="Hide to system tray"
      onClick={hideWindow}
      className="flex size-12 shrink-0 items-center justify-center text-text-secondary transition-colors hover:bg-white/[0.08] hover:text-white focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-inset focus-visible:ring-ring"
    >
      <X aria-hidden="true" className="size-[18px]" />
    </button>
  );
}
