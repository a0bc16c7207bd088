import { FolderOpen, TriangleAlert } from "lucide-react";
import { useState } from "react";
import type { InstalledAppView } from "../api/types";
import { formatBytes, useUnitSystem } from "../api/units";
import { Button } from "../ui/button";
import { OneLine, PathLine } from "../ui/fittedText";
import { SettingsRow } from "../ui/settings";
import { Tag } from "../ui/tag";
import { InitialsTile } from "../ui/values";
import { LaunchSetupPanel } from "./LaunchSetupPanel";

export interface InstalledAppRowProps {
  app: InstalledAppView;
  disabled: boolean;
  onOpen: () => void;
  onRelocate: () => void;
}

const localDate = (text: string) => {
  const t = Date.parse(text);
  return Number.isNaN(t) ? text : new Date(t).toLocaleDateString();
};

export function InstalledAppRow({ app, disabled, onOpen, onRelocate }: InstalledAppRowProps) {
  const [system] = useUnitSystem();
  const [setupOpen, setSetupOpen] = useState(false);
  const missing = !app.exists;
  return (
    <SettingsRow
      data-testid={`installed-${app.app_id}`}
      leading={<InitialsTile name={app.display_name} />}
      label={
        <span className="flex min-w-0 items-center gap-2">
          <OneLine text={app.display_name} />
          {app.installed_version && (
            <span className="shrink-0 font-mono text-[12px] font-medium text-text-muted">v{app.installed_version}</span>
          )}
          {missing && (
            <Tag variant="attention" className="shrink-0">
              <TriangleAlert aria-hidden="true" />
              missing
            </Tag>
          )}
        </span>
      }
      description={
        <>
          <PathLine path={app.install_dir} className="type-mono text-text-muted" />
          <span className="block">
            {missing ? "Not on disk" : formatBytes(app.size_bytes, system)}, updated {localDate(app.last_updated_at)}
          </span>
        </>
      }
      control={
        <div className="flex items-center gap-2">
          <Button
            variant="ghost"
            size="sm"
            disabled={missing}
            data-tooltip={missing ? "Folder is missing" : "Open in file explorer"}
            onClick={onOpen}
          >
            <FolderOpen aria-hidden="true" />
            Open
          </Button>
          <Button
            variant="secondary"
            size="sm"
            disabled={disabled}
            data-tooltip={disabled ? "Another operation is in progress" : "Move this install to a new folder"}
            onClick={onRelocate}
          >
            Change location…
          </Button>
          <Button
            variant={setupOpen ? "outline-brand" : "secondary"}
            size="sm"
            aria-expanded={setupOpen}
            disabled={missing}
            data-tooltip={missing ? "Folder is missing" : "Choose the launch mode and executable"}
            onClick={() => setSetupOpen((o) => !o)}
          >
            Launch setup
          </Button>
        </div>
      }
    >
      {setupOpen && !missing && <LaunchSetupPanel appId={app.app_id} installDir={app.install_dir} disabled={disabled} />}
    </SettingsRow>
  );
}
