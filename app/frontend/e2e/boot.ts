// The scripted answers every test of the built page starts from: an empty
// library, the default settings, no waiting access requests, and a chat
// service with nothing in it. Scripts of one command queue, so a test that
// wants another library passes it here; other commands it scripts on top.
import type { SettingsView } from "../src/api/types";
import type { Harness, Json } from "./harness";

export const defaultSettings = {
  default_install_dir: "/tmp/orvane-e2e/Library",
  installed_apps: [],
  settings_file_path: "/tmp/orvane-e2e/settings.json",
  log_dir: "/tmp/orvane-e2e/logs",
  ugc_cache_dir: "/tmp/orvane-e2e/ugc",
  ugc_cache_size_bytes: null,
  bandwidth_cap_bytes_per_sec: null,
  pause_during_gameplay: false,
  steamvr_library: false,
  desktop_shortcuts: true,
  start_menu_shortcuts: true,
  notifications: { update_available: true, download_complete: true },
  log_level: "info",
  dev_mode: false,
  dev_api_base_url: null,
} satisfies SettingsView;

const emptyPage = { items: [], page_info: { end_cursor: null, has_next_page: false } };

export const emptyChat: Record<string, Json> = {
  ChatViewer: { identity: { account: { id: "u1", username: "ada", display_name: "Ada" } } },
  ChatConversations: { chat: { conversations: emptyPage, unreadTotal: 0 } },
  ChatUnreadTotal: { chat: { unreadTotal: 0 } },
  ChatEmotes: { chat: { emotes: { personal: [], published: [], groups: [] } } },
  SocialFriendsPresence: { social: { friendsPresence: [] } },
  SocialFriendRequests: { social: { requests: emptyPage } },
  InvitesMine: { invites: { mine: { generation: null, invited_by: null, codes: [] } } },
};

// `chat: false` leaves chat_request to the real back end.
export function scriptBoot(harness: Harness, library: Json[] = [], { chat = true } = {}): void {
  harness.script("get_library", { ok: library });
  harness.script("list_apps", { ok: [] });
  harness.script("get_settings", { ok: defaultSettings });
  harness.script("list_peer_access", {
    ok: { channel: { enabled: false, address: null, error: null }, pending: [], granted: [], allowedProjects: [] },
  });
  harness.script("steam_shortcut_status", { ok: {} });
  harness.script("chat_connection_status", { ok: { status: "connected" } });
  harness.script("chat_set_unread", { ok: null });
  harness.script("chat_watch", { ok: null });
  if (chat) for (const [op, data] of Object.entries(emptyChat)) harness.script("chat_request", { ok: data }, { match: { op } });
}
