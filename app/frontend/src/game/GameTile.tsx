import { initials } from "../ui/initials";
import { mergeClasses } from "../ui/mergeClasses";
import { ProgressRing } from "../ui/progress";

export interface TileProgress {
  percent: number;
  indeterminate: boolean;
}

export interface GameTileProps {
  name: string;
  icon?: string | null;
  custom?: boolean;
  progress?: TileProgress | null;
}

// A game's 44 px square: its icon or initials, and the job's pie over it.
export function GameTile({ name, icon, custom = false, progress }: GameTileProps) {
  return (
    <span
      className={mergeClasses(
        "relative flex size-11 shrink-0 items-center justify-center overflow-hidden rounded-[8px]",
        icon ? "bg-black" : custom ? "bg-brand-blue" : "bg-tile",
      )}
      data-testid="game-tile"
    >
      {icon ? (
        <img src={icon} alt="" draggable={false} className={mergeClasses("size-full object-cover", progress && "opacity-45")} />
      ) : (
        !progress && <span className="whitespace-nowrap text-[14px] font-extrabold text-white">{initials(name)}</span>
      )}
      {progress && (
        <span className="absolute inset-0 flex items-center justify-center">
          <ProgressRing
            variant="pie"
            size={24}
            percent={progress.percent}
            indeterminate={progress.indeterminate}
            showLabel={false}
            fillClassName="stroke-info"
            trackClassName="stroke-white/[0.14]"
            aria-hidden="true"
          />
        </span>
      )}
    </span>
  );
}
