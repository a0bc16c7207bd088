// The settings view on a fake back end: a signed-in launcher, the default
// settings record, and answers for everything the view reads on mount.
import type { InstalledAppView } from "../../api/types";
import { backEnd } from "../../test/launcherFixture";
import { renderInLauncher } from "../../test/renderInLauncher";
import type { SettingsView } from "../../api/types";
import type { PeerAccessView } from "../settingsTypes";
import { SettingsScreen } from "../SettingsScreen";

type Answer = (args: Record<string, unknown>) => unknown;

export const settingsRecord = (o: Partial<SettingsView> = {}): SettingsView => ({
  default_install_dir: "/games",
  installed_apps: [],
  settings_file_path: "/config/settings.json",
  log_dir: "/logs",
  log_level: "info",
  ugc_cache_dir: "/cache",
  ugc_cache_size_bytes: null,
  bandwidth_cap_bytes_per_sec: null,
  pause_during_gameplay: false,
  steamvr_library: false,
  desktop_shortcuts: true,
  start_menu_shortcuts: true,
  notifications: { update_available: true, download_complete: true },
  dev_mode: false,
  dev_api_base_url: null,
  ...o,
});

export const installedApp = (o: Partial<InstalledAppView> = {}): InstalledAppView => ({
  app_id: "TolmekVr0Catalogue0Id",
  display_name: "Tolmek",
  install_dir: "/games/Tolmek",
  installed_version: "1.0.0",
  installed_at: "2026-12-01T10:00:00Z",
  last_updated_at: "2026-12-01T10:00:00Z",
  exists: true,
  size_bytes: 1024,
  ...o,
});

export const noPeers: PeerAccessView = {
  channel: { enabled: true, address: null, error: null },
  pending: [],
  granted: [],
  allowedProjects: [],
};

export function mountSettings(settings: SettingsView = settingsRecord(), overrides: Record<string, Answer> = {}) {
  let current = settings;
  const shell = backEnd({
    get_settings: () => current,
    set_dev_mode: ({ enabled }) => (current = { ...current, dev_mode: enabled === true }),
    "plugin:autostart|is_enabled": () => false,
    get_session_channel: () => noPeers.channel,
    list_custom_games: () => [],
    list_peer_access: () => noPeers,
    steam_shortcut_status: () => ({}),
    ...overrides,
  });
  const { launcher } = renderInLauncher(<SettingsScreen />);
  return { shell, launcher };
}
