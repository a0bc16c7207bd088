import { Download, Loader2, RefreshCw, Undo2 } from "lucide-react";
import type { InstalledAppView, LibraryGame, UpdateCheck } from "../api/types";
import { useUnitSystem } from "../api/units";
import { Spinner } from "../ui/spinner";
import { Button } from "../ui/button";
import { SettingsRow } from "../ui/settings";
import { Tag } from "../ui/tag";
import { rowState } from "./downloadsRowState";
import type { UpdateMode } from "../state/progress";
import { GameTile, type TileProgress } from "./GameTile";

export interface DownloadsRowProps {
  game: LibraryGame;
  icon?: string | null;
  status?: UpdateCheck;
  app?: InstalledAppView;
  // Why the game's last job failed, until the next one starts.
  failure?: string | null;
  failureMode?: UpdateMode;
  checking: boolean;
  active: boolean;
  paused: boolean;
  progress: TileProgress;
  starting: boolean;
  gameRunning: boolean;
  disabled: boolean;
  disabledReason?: string;
  onStart: () => void;
  onRetry: () => void;
  onOpen: () => void;
}

export function DownloadsRow(props: DownloadsRowProps) {
  const { game, status, app, checking, active, paused, progress, starting, gameRunning, disabled, disabledReason } = props;
  const [system] = useUnitSystem();
  const name = game.display_name || game.id;
  const state = rowState(game, status, app, checking, system, props.failure ?? null, props.failureMode);
  const tag = active
    ? paused
      ? { variant: "neutral" as const, text: "Paused" }
      : { variant: "info" as const, text: progress.indeterminate ? "Downloading" : `Downloading ${progress.percent}%` }
    : state.tag;
  const button = active ? null : state.button;

  let control = null;
  if (button === "retry") {
    control = (
      <Button size="sm" variant="secondary" disabled={checking} onClick={props.onRetry}>
        {checking ? <Loader2 className="animate-spin" aria-hidden="true" /> : <RefreshCw aria-hidden="true" />}
        Retry
      </Button>
    );
  } else if (button && gameRunning) {
    control = (
      <Button size="sm" variant="secondary" disabled data-tooltip={`Close ${name} first`}>
        Running
      </Button>
    );
  } else if (button) {
    const Icon = button === "rollback" ? Undo2 : Download;
    control = (
      <Button
        size="sm"
        variant={button === "rollback" ? "outline-brand" : "default"}
        disabled={disabled}
        data-tooltip={disabled ? disabledReason : undefined}
        onClick={props.onStart}
      >
        {starting ? <Loader2 className="animate-spin" aria-hidden="true" /> : <Icon aria-hidden="true" />}
        {button === "install" ? "Install" : button === "rollback" ? "Roll back" : "Update"}
      </Button>
    );
  }

  return (
    <SettingsRow
      data-testid={`row-${game.id}`}
      leading={
        <GameTile
          name={name}
          icon={props.icon}
          custom={game.custom}
          progress={active ? { ...progress, indeterminate: progress.indeterminate && !paused } : null}
        />
      }
      label={
        <button
          type="button"
          className="block max-w-full truncate text-left hover:underline"
          data-tooltip={`Open ${name}`}
          onClick={props.onOpen}
        >
          {name}
        </button>
      }
      description={
        <span className="block truncate" data-tooltip={state.description}>
          {state.description}
        </span>
      }
      control={
        <div className="flex items-center gap-2">
          {tag && <Tag variant={tag.variant}>{tag.text}</Tag>}
          {!tag && !active && state.checkingTag && <Spinner size={16} label="Checking" />}
          {control}
        </div>
      }
    />
  );
}
