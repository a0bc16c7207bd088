import { Settings as Gear } from "lucide-react";
import wordmarkPurple from "../assets/wordmark-purple.svg";
import type { View } from "../state/launcherState";
import { useLauncher } from "../state/LauncherProvider";
import { dragRegion } from "./dragRegion";
import { HideToTrayButton } from "./HideToTrayButton";
import { LauncherUpdateChip } from "./LauncherUpdateChip";

const titles: Partial<Record<View, string>> = {
  create: "Create",
  chat: "Friends & Chat",
  invites: "Invites",
  downloads: "Downloads",
  settings: "Settings",
};

export function viewTitle(view: View, selectedGameName: string | null | undefined): string {
  if (view === "game") return selectedGameName || "Library";
  return titles[view] ?? "Profile";
}

export function TitleBar() {
  const { view, selectedGame } = useLauncher((l) => ({ view: l.view, selectedGame: l.selectedGame }));
  return (
    <header {...dragRegion} className="flex h-12 shrink-0 items-center border-b border-line-hairline bg-chrome">
      <div className="flex shrink-0 items-center gap-2.5 pl-4">
        <img src={wordmarkPurple} alt="Orvane" className="h-[22px]" draggable={false} />
        <span className="text-[11px] font-extrabold uppercase tracking-[0.3em] text-white">Launcher</span>
      </div>
      <span aria-hidden="true" className="mx-4 h-5 w-px shrink-0 bg-line-control" />
      <h1 className="flex min-w-0 items-center gap-2 text-[14px] font-bold text-white" data-testid="view-title">
        {view === "settings" && <Gear aria-hidden="true" className="size-4 shrink-0" />}
        <span className="min-w-0 truncate" data-tooltip={viewTitle(view, selectedGame?.display_name)}>
          {viewTitle(view, selectedGame?.display_name)}
        </span>
      </h1>
      <LauncherUpdateChip className="ml-4" />
      <div className="h-full flex-1" />
      <HideToTrayButton />
    </header>
  );
}
