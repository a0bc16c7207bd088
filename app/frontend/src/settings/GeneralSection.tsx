import { Bell, FileText, FolderOpen } from "lucide-react";
import { invokeCommand } from "../api/bridge";
import { settingsApi } from "./settingsApi";
import { sendTestNotification } from "../api/notifyDesktop";
import { useMutation } from "../api/mutation";
import { errorText } from "../api/errorText";
import { Button } from "../ui/button";
import { SettingsRow, SettingsSection, SettingsSelect } from "../ui/settings";
import { Switch } from "../ui/switch";
import { InlineError, MonoValue } from "../ui/values";
import { SteamShortcutBanner } from "./SteamShortcutBanner";
import { isPending, steamStatusStore } from "./steamStatusStore";
import { failureText } from "../api/failureText";
import type { SettingsScreenModel } from "./useSettingsScreen";

const logLevels = [
  { value: "error", label: "Error" },
  { value: "warn", label: "Warn" },
  { value: "info", label: "Info" },
  { value: "debug", label: "Debug" },
  { value: "trace", label: "Trace" },
];

export function GeneralSection({ m }: { m: SettingsScreenModel }) {
  const { settings, change } = m;
  const autostartToggle = useMutation(
    async (next: boolean) => {
      await invokeCommand(next ? "plugin:autostart|enable" : "plugin:autostart|disable");
      return next;
    },
    { onSuccess: m.setAutostart },
  );
  const testNotice = useMutation(() => sendTestNotification("Orvane Launcher", "Notifications are working."));
  const loaded = settings !== null;
  const autostartError = failureText(autostartToggle.error) ?? m.autostartError;
  const testNoticeError = testNotice.error ? `The notification could not be shown: ${errorText(testNotice.error)}` : null;

  const toggleAutostart = () => {
    if (m.autostart !== null) void autostartToggle.run(!m.autostart);
  };

  const notify = (which: "update" | "download") => {
    if (!settings) return;
    const n = settings.notifications;
    void change(() =>
      settingsApi.setNotifications(
        which === "update" ? !n.update_available : n.update_available,
        which === "download" ? !n.download_complete : n.download_complete,
      ),
    );
  };

  return (
    <>
      <SettingsSection title="Startup">
        <SettingsRow
          label="Start on Boot"
          htmlFor="settings-autostart"
          description="Start the launcher automatically when you sign in to your desktop."
          control={
            <Switch
              id="settings-autostart"
              checked={m.autostart === true}
              disabled={m.autostart === null || autostartToggle.busy}
              onCheckedChange={toggleAutostart}
            />
          }
        >
          {autostartError && <InlineError>{autostartError}</InlineError>}
        </SettingsRow>
        <SettingsRow
          label="Show TOLMEK in Steam and SteamVR"
          htmlFor="settings-steamvr-library"
          description="Adds TOLMEK to the SteamVR library, so you can start it from the headset, and TOLMEK Desktop to your Steam library for playing without VR. Both open through the launcher, and appear once Steam restarts."
          control={
            <Switch
              id="settings-steamvr-library"
              checked={settings?.steamvr_library ?? false}
              disabled={!loaded}
              onCheckedChange={() =>
                void change(() => settingsApi.setSteamvrLibrary(!settings!.steamvr_library)).then(() => steamStatusStore.poll())
              }
            />
          }
        >
          {isPending(m.steam.status) && <SteamShortcutBanner variant="inline" />}
        </SettingsRow>
        <SettingsRow
          label="Desktop shortcuts"
          htmlFor="settings-desktop-shortcuts"
          description="Puts a shortcut on your desktop for each game you install, which starts it through the launcher. One you delete stays deleted until you turn this on again."
          control={
            <Switch
              id="settings-desktop-shortcuts"
              checked={settings?.desktop_shortcuts ?? false}
              disabled={!loaded}
              onCheckedChange={() => void change(() => settingsApi.setDesktopShortcuts(!settings!.desktop_shortcuts))}
            />
          }
        />
        <SettingsRow
          label="Applications menu shortcuts"
          htmlFor="settings-start-menu-shortcuts"
          description="Lists each game you install in an Orvane folder in your desktop's applications menu, so you can find it by searching for its name."
          control={
            <Switch
              id="settings-start-menu-shortcuts"
              checked={settings?.start_menu_shortcuts ?? false}
              disabled={!loaded}
              onCheckedChange={() => void change(() => settingsApi.setStartMenuShortcuts(!settings!.start_menu_shortcuts))}
            />
          }
        />
      </SettingsSection>

      <SettingsSection
        title="Notifications"
        icon={<Bell aria-hidden="true" />}
        description="Desktop notifications fire even while the launcher is minimized to the tray."
        actions={
          <Button variant="secondary" size="sm" onClick={() => void testNotice.run()}>
            Send test notification
          </Button>
        }
      >
        {testNoticeError && <InlineError>{testNoticeError}</InlineError>}
        <SettingsRow
          label="New version available"
          htmlFor="settings-notify-update"
          description="Notify when an update is ready to download."
          control={
            <Switch
              id="settings-notify-update"
              checked={settings?.notifications.update_available ?? false}
              disabled={!loaded}
              onCheckedChange={() => notify("update")}
            />
          }
        />
        <SettingsRow
          label="Download/patch complete"
          htmlFor="settings-notify-download"
          description="Notify when an install or update finishes."
          control={
            <Switch
              id="settings-notify-download"
              checked={settings?.notifications.download_complete ?? false}
              disabled={!loaded}
              onCheckedChange={() => notify("download")}
            />
          }
        />
      </SettingsSection>

      <SettingsSection title="Logging" icon={<FileText aria-hidden="true" />}>
        <SettingsRow
          label="Log folder"
          description={<MonoValue value={settings?.log_dir} />}
          control={
            <Button
              variant="secondary"
              size="sm"
              data-tooltip="Open the folder where log files are written"
              disabled={!settings?.log_dir}
              onClick={() =>
                void invokeCommand("plugin:opener|open_path", { path: settings!.log_dir }).catch((e) => console.warn("open logs", e))
              }
            >
              <FolderOpen aria-hidden="true" />
              Open logs
            </Button>
          }
        />
        <SettingsRow
          label="Log level"
          htmlFor="settings-log-level"
          description="How much detail is written to the logs. Takes effect immediately."
          control={
            <SettingsSelect
              id="settings-log-level"
              value={settings?.log_level ?? "info"}
              disabled={!loaded}
              onChange={(e) => {
                const level = e.target.value;
                void change(() => settingsApi.setLogLevel(level));
              }}
            >
              {logLevels.map((l) => (
                <option key={l.value} value={l.value}>
                  {l.label}
                </option>
              ))}
            </SettingsSelect>
          }
        />
      </SettingsSection>
    </>
  );
}
