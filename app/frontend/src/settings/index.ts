// What the rest of the page uses of the settings; their other files are their own.
export { ApiKeysSettings } from "./ApiKeysSettings";
export { SettingsScreen } from "./SettingsScreen";
export { settingsApi } from "./settingsApi";
export { SteamShortcutBanner } from "./SteamShortcutBanner";
