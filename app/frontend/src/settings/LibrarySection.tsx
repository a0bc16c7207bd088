import { Gamepad2, Gauge, HardDrive, Plus, Trash2 } from "lucide-react";
import { useState } from "react";
import { invokeCommand } from "../api/bridge";
import { confirmBox, pickPath } from "../api/dialogs";
import { gameApi, gameKeys } from "../game";
import { settingsApi } from "./settingsApi";
import { invalidateQueries } from "../api/query";
import { useMutation } from "../api/mutation";
import { Spinner } from "../ui/spinner";
import type { CustomGame, CustomGameInput, InstalledAppView, SettingsView } from "../api/types";
import { formatBytes, useUnitSystem } from "../api/units";
import { BandwidthCapInput, CustomGameDialog } from "../game";
import { useLauncher } from "../state/LauncherProvider";
import { Button } from "../ui/button";
import { EmptyState } from "../ui/emptyState";
import { OneLine, PathLine } from "../ui/fittedText";
import { SettingsRow, SettingsSection } from "../ui/settings";
import { Switch } from "../ui/switch";
import { InitialsTile, InlineError, MonoValue } from "../ui/values";
import { InstalledAppRow } from "./InstalledAppRow";
import { freshRelocation } from "./relocation";
import { failureText } from "../api/failureText";
import { type SettingsScreenModel } from "./useSettingsScreen";
import { UnitSystemPicker } from "./UnitSystemPicker";

export function LibrarySection({ m }: { m: SettingsScreenModel }) {
  const { settings, change } = m;
  const { updating, refreshLibrary } = useLauncher((l) => ({ updating: l.updateProgress.running, refreshLibrary: l.refreshLibrary }));
  const [system] = useUnitSystem();
  // Commands whose answer is the new settings record; a failure shows beside its control.
  const settingsCommand = { onSuccess: (s: SettingsView) => m.setSettings(s) };
  const install = useMutation((cmd: () => Promise<SettingsView>) => cmd(), settingsCommand);
  const cache = useMutation((cmd: () => Promise<SettingsView>) => cmd(), settingsCommand);
  const removal = useMutation((id: string) => gameApi.removeCustomGame(id), {
    invalidates: [gameKeys.customGames],
    onSuccess: () => void refreshLibrary(),
  });
  // The folder is picked first; nothing moves when the view went meanwhile.
  const relocation = useMutation(
    async (app: InstalledAppView) => ({
      app,
      parent: await pickPath({
        directory: true,
        title: `Move ${app.display_name} — pick the parent folder`,
        defaultPath: settings?.default_install_dir || app.install_dir,
      }).catch(() => null),
    }),
    {
      onSuccess: ({ app, parent }) => {
        if (!parent) return;
        m.setRelocation(freshRelocation(app.app_id, "Starting move…"));
        // The outcome arrives as relocate-progress events.
        settingsApi.relocateInstalledApp(app.app_id, parent).catch(() => {});
      },
    },
  );
  const [dialog, setDialog] = useState<{ game: CustomGame | null } | null>(null);
  const loaded = settings !== null;
  const apps = settings?.installed_apps ?? [];
  const moving = m.relocation?.stage === "copying" || m.relocation?.stage === "verifying";
  const rowDisabled = updating || moving;
  const installError = failureText(install.error);
  const cacheError = failureText(cache.error);
  const customGamesError = failureText(removal.error) ?? m.customGamesError;

  const browseInstallDir = async () => {
    const folder = await pickPath({
      directory: true,
      title: "Choose default install location",
      ...(settings?.default_install_dir ? { defaultPath: settings.default_install_dir } : {}),
    }).catch(() => null);
    if (folder) await install.run(() => settingsApi.setDefaultInstallDir(folder));
  };

  const relocate = (app: InstalledAppView) => {
    if (!updating) void relocation.run(app);
  };

  const saveCustomGame = async (input: CustomGameInput) => {
    if (dialog?.game) await gameApi.updateCustomGame(dialog.game.id, input);
    else await gameApi.addCustomGame(input);
    await invalidateQueries([gameKeys.customGames]);
    await refreshLibrary();
  };

  const removeCustomGame = async (game: CustomGame) => {
    const ok = await confirmBox(`Remove ${game.name} from your library? The game's files are not touched.`, {
      title: `Remove ${game.name}`,
      kind: "warning",
    }).catch(() => false);
    if (ok) await removal.run(game.id);
  };

  const clearCache = async () => {
    if (!settings) return;
    const ok = await confirmBox(
      `Delete everything inside ${settings.ugc_cache_dir}?\n\nThis can't be undone. The folder itself will be recreated empty.`,
      { title: "Clear UGC cache", kind: "warning" },
    ).catch(() => false);
    if (ok) await cache.run(() => settingsApi.clearUgcCache());
  };

  const browseCache = async () => {
    const folder = await pickPath({
      directory: true,
      title: "Choose UGC cache location",
      ...(settings?.ugc_cache_dir ? { defaultPath: settings.ugc_cache_dir } : {}),
    }).catch(() => null);
    if (folder) await cache.run(() => settingsApi.setUgcCacheDir(folder));
  };

  const cacheSize = settings?.ugc_cache_size_bytes ?? null;
  return (
    <>
      <SettingsSection
        title="Downloads"
        description="New installs go here. Already-installed apps stay in their current locations until you move them below."
      >
        <SettingsRow
          label="Install location"
          description={<MonoValue value={settings?.default_install_dir} />}
          control={
            <Button variant="secondary" size="sm" disabled={!loaded || install.busy} onClick={() => void browseInstallDir()}>
              {install.busy && <Spinner size={14} />}
              Browse…
            </Button>
          }
        >
          {installError && <InlineError>{installError}</InlineError>}
        </SettingsRow>
        <SettingsRow
          label={
            <span className="inline-flex items-center gap-1.5">
              <Gauge aria-hidden="true" className="size-4 text-text-muted" />
              Download speed
            </span>
          }
          description="Applies immediately, including to a download already in progress."
          control={
            <BandwidthCapInput
              compact
              value={settings?.bandwidth_cap_bytes_per_sec ?? null}
              disabled={!loaded}
              onChange={async (next) => {
                const s = await gameApi.setBandwidthCap(next);
                m.setSettings(s);
              }}
            />
          }
        />
        <SettingsRow label="Show sizes and speeds in" control={<UnitSystemPicker />} />
        <SettingsRow
          label="Pause downloads while a game is running"
          htmlFor="settings-pause-gameplay"
          description="Auto-resumes when the game exits. Manual pauses are unaffected."
          control={
            <Switch
              id="settings-pause-gameplay"
              checked={settings?.pause_during_gameplay ?? false}
              disabled={!loaded}
              onCheckedChange={() => void change(() => settingsApi.setPauseDuringGameplay(!settings!.pause_during_gameplay))}
            />
          }
        />
      </SettingsSection>

      <SettingsSection title="Installed apps" actions={<span className="type-small">{apps.length} installed</span>}>
        {apps.length === 0 ? (
          <div className="px-5 pb-4 pt-2">
            <EmptyState
              mark="white"
              title="No apps are tracked here yet."
              description="Install a game from the library and it'll appear in this list."
            />
          </div>
        ) : (
          apps.map((app) => (
            <InstalledAppRow
              key={app.app_id}
              app={app}
              disabled={rowDisabled}
              onOpen={() =>
                void invokeCommand("plugin:opener|open_path", { path: app.install_dir }).catch((e) => console.warn("open folder", e))
              }
              onRelocate={() => relocate(app)}
            />
          ))
        )}
      </SettingsSection>

      <SettingsSection
        title="Other games"
        icon={<Gamepad2 aria-hidden="true" />}
        description="Add a game that is already installed on this computer. It shows up in your library and launches from here; the launcher does not download, verify or update it."
        actions={
          <Button variant="secondary" size="sm" onClick={() => setDialog({ game: null })}>
            <Plus aria-hidden="true" />
            Add a game…
          </Button>
        }
      >
        {m.customGames.length === 0 ? (
          <div className="px-5 pb-4 pt-2">
            <EmptyState title="No added games yet." />
          </div>
        ) : (
          m.customGames.map((g) => (
            <SettingsRow
              key={g.id}
              leading={<InitialsTile name={g.name} />}
              label={<OneLine text={g.name} />}
              description={
                <>
                  <PathLine path={g.executable} className="type-mono text-text-muted" />
                  {g.args.length > 0 && <MonoValue value={g.args.join(" ")} />}
                </>
              }
              control={
                <div className="flex gap-2">
                  <Button variant="secondary" size="sm" disabled={updating} onClick={() => setDialog({ game: g })}>
                    Edit
                  </Button>
                  <Button variant="danger" size="sm" disabled={updating} onClick={() => void removeCustomGame(g)}>
                    Remove
                  </Button>
                </div>
              }
            />
          ))
        )}
        {customGamesError && (
          <div className="px-5 pb-3">
            <InlineError>{customGamesError}</InlineError>
          </div>
        )}
      </SettingsSection>

      <SettingsSection
        title="UGC cache"
        icon={<HardDrive aria-hidden="true" />}
        description="Where the client stores downloaded user content (avatars, worlds). Clearing deletes everything in this folder; the folder itself is recreated empty."
      >
        <SettingsRow
          label="Cache location"
          description={<MonoValue value={settings?.ugc_cache_dir} />}
          control={
            <Button variant="secondary" size="sm" disabled={!loaded || cache.busy} onClick={() => void browseCache()}>
              Browse…
            </Button>
          }
        />
        <SettingsRow
          label="Cache size"
          description={cacheSize === null ? "Empty or not yet created" : `${formatBytes(cacheSize, system)} cached`}
          control={
            <Button
              variant="secondary"
              size="sm"
              className="text-attention-text"
              disabled={cache.busy || !cacheSize}
              onClick={() => void clearCache()}
            >
              <Trash2 aria-hidden="true" />
              Clear cache
            </Button>
          }
        >
          {cacheError && <InlineError>{cacheError}</InlineError>}
        </SettingsRow>
      </SettingsSection>

      {dialog && <CustomGameDialog game={dialog.game} onSave={saveCustomGame} onClose={() => setDialog(null)} />}
    </>
  );
}
