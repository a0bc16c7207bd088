// Desktop notices the user switched on in the settings. A failing settings
// read only costs the notice. The read goes through the page's cache, so a
// load already on its way is shared and its answer reaches every screen.
import { notifyDesktop } from "../api/notifyDesktop";
import { loadShared } from "../api/query";
import type { SettingsView } from "../api/types";
import { sharedQueries } from "./sharedQueries";

export async function noticeIfEnabled(which: keyof SettingsView["notifications"], title: string, body: string): Promise<void> {
  let settings: SettingsView;
  try {
    settings = await loadShared(sharedQueries.settings);
  } catch (e) {
    console.warn("get_settings failed", e);
    return;
  }
  if (settings?.notifications?.[which]) await notifyDesktop(title, body);
}
