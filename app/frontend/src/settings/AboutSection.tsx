import { Info, RefreshCw, Scale } from "lucide-react";
import { useState, type ReactNode } from "react";
import { settingsApi } from "./settingsApi";
import { selfUpdateStatusText, takesNoSelfUpdates } from "../api/selfUpdate";
import { Spinner } from "../ui/spinner";
import { useLauncher } from "../state/LauncherProvider";
import { Button } from "../ui/button";
import { SettingsSection } from "../ui/settings";
import { InlineError } from "../ui/values";
import type { SettingsScreenModel } from "./useSettingsScreen";

export const DEV_UNLOCK_CLICKS = 5;

export interface AboutSectionProps {
  m: SettingsScreenModel;
  onViewLicenses: () => void;
}

export function AboutSection({ m, onViewLicenses }: AboutSectionProps) {
  const { selfUpdate, selfUpdateChecking, selfUpdateCheckedAt, selfUpdateError, checkLauncherSelfUpdate, applyLauncherSelfUpdate } =
    useLauncher((l) => ({
      selfUpdate: l.selfUpdate,
      selfUpdateChecking: l.selfUpdateChecking,
      selfUpdateCheckedAt: l.selfUpdateCheckedAt,
      selfUpdateError: l.selfUpdateError,
      checkLauncherSelfUpdate: l.checkLauncherSelfUpdate,
      applyLauncherSelfUpdate: l.applyLauncherSelfUpdate,
    }));
  // Starts at 0 each time the view is shown; time does not reset it.
  const [clicks, setClicks] = useState(0);
  const config = m.config;

  const versionClick = () => {
    if (!m.settings || m.settings.dev_mode) return;
    const next = clicks + 1;
    if (next < DEV_UNLOCK_CLICKS) {
      setClicks(next);
      return;
    }
    setClicks(0);
    void m.change(() => settingsApi.setDevMode(true));
  };

  const offer = selfUpdate?.available === true;
  // A build without an update key never asks: that is how it was built, not a failed check.
  const noUpdates = !offer && takesNoSelfUpdates(selfUpdate);
  const updateError =
    selfUpdateError ?? (selfUpdate?.error && !offer && !noUpdates ? `Couldn't check for updates: ${selfUpdate.error}` : null);
  const rows: [string, ReactNode][] = [
    [
      "Version",
      // Clicking the version again and again unlocks the developer section: a hidden gesture, not a control.
      // eslint-disable-next-line jsx-a11y/click-events-have-key-events, jsx-a11y/no-static-element-interactions
      <span className="select-none" onClick={versionClick} data-testid="about-version">
        {config ? `v${config.app_version}` : "-"}
        {clicks >= 2 && <span className="ml-2 text-text-label">{DEV_UNLOCK_CLICKS - clicks} more…</span>}
      </span>,
    ],
    ["Build", config?.git_hash || "-"],
    ["Date", config?.build_date || "-"],
    ["Updates", selfUpdateStatusText(selfUpdate, selfUpdateChecking, selfUpdateCheckedAt)],
  ];

  return (
    <>
      <SettingsSection
        title="About"
        icon={<Info aria-hidden="true" />}
        actions={
          offer ? (
            <Button size="sm" data-tooltip="Restarts the launcher" onClick={() => void applyLauncherSelfUpdate(selfUpdate)}>
              <RefreshCw aria-hidden="true" />
              Update{selfUpdate?.latest_version ? ` to ${selfUpdate.latest_version}` : ""}
            </Button>
          ) : noUpdates ? undefined : (
            <Button variant="secondary" size="sm" disabled={selfUpdateChecking} onClick={() => void checkLauncherSelfUpdate()}>
              {selfUpdateChecking && <Spinner size={14} />}
              Check for updates
            </Button>
          )
        }
      >
        <dl className="grid grid-cols-[120px_1fr] gap-x-4 gap-y-2 px-5 pb-4 pt-2 text-[14px]">
          {rows.map(([label, value]) => (
            <div key={label} className="contents">
              <dt className="text-text-label">{label}</dt>
              <dd className="font-mono text-text-secondary">{value}</dd>
            </div>
          ))}
        </dl>
        {updateError && (
          <div className="px-5 pb-4">
            <InlineError>{updateError}</InlineError>
          </div>
        )}
      </SettingsSection>
      <SettingsSection
        title="Acknowledgements"
        icon={<Scale aria-hidden="true" />}
        description="Third-party open-source notices for the code bundled in this launcher."
        actions={
          <Button variant="secondary" size="sm" onClick={onViewLicenses}>
            View
          </Button>
        }
      />
    </>
  );
}
