import { Download } from "lucide-react";
import { failureWords } from "../api/serviceError";
import { useLauncher } from "../state/LauncherProvider";
import { mergeClasses } from "../ui/mergeClasses";

export function LauncherUpdateChip({ className }: { className?: string }) {
  const { selfUpdate, selfUpdateInstalling, selfUpdateError, applyLauncherSelfUpdate } = useLauncher((l) => ({
    selfUpdate: l.selfUpdate,
    selfUpdateInstalling: l.selfUpdateInstalling,
    selfUpdateError: l.selfUpdateError,
    applyLauncherSelfUpdate: l.applyLauncherSelfUpdate,
  }));
  if (!selfUpdate?.available || selfUpdateInstalling) return null;
  const version = selfUpdate.latest_version;
  return (
    <div data-no-drag className={mergeClasses("flex min-w-0 items-center gap-2", className)}>
      {selfUpdateError && (
        <span className="max-w-[280px] truncate text-[12px] font-semibold text-attention-text" data-tooltip={selfUpdateError}>
          {failureWords(selfUpdateError).text}
        </span>
      )}
      <button
        type="button"
        data-tooltip={version ? `Restart and install launcher ${version}` : "Restart and install the update"}
        onClick={() => void applyLauncherSelfUpdate()}
        className="inline-flex h-[26px] shrink-0 items-center gap-1.5 rounded-full border border-attention px-3 text-[12px] font-bold text-attention-text transition-colors hover:bg-attention/10 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
      >
        <Download aria-hidden="true" className="size-3.5" />
        Update launcher
      </button>
    </div>
  );
}
