// Desktop notices the user switched on in the settings. A failing settings
// read only costs the notice.
import { launcherApi } from "../api/launcherApi";
import { notifyDesktop } from "../api/notifyDesktop";
import type { SettingsView } from "../api/types";

export async function noticeIfEnabled(which: keyof SettingsView["notifications"], title: string, body: string): Promise<void> {
  let settings: SettingsView;
  try {
    settings = await launcherApi.getSettings();
  } catch (e) {
    console.warn("get_settings failed", e);
    return;
  }
  if (settings?.notifications?.[which]) await notifyDesktop(title, body);
}
