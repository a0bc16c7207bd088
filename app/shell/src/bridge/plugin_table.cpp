#include <algorithm>
#include <array>

#include "commands.hpp"

namespace shell::bridge {
namespace {

constexpr std::array kCommands = {
    PluginCommand{"event|listen", event_listen},
    PluginCommand{"event|unlisten", event_unlisten},
    PluginCommand{"event|emit", event_emit},
    PluginCommand{"event|emit_to", event_emit_to},

    PluginCommand{"window|show", window_show},
    PluginCommand{"window|hide", window_hide},
    PluginCommand{"window|minimize", window_minimize},
    PluginCommand{"window|set_focus", window_set_focus},
    PluginCommand{"window|close", window_close},
    PluginCommand{"window|start_dragging", window_start_dragging},
    PluginCommand{"window|internal_toggle_maximize", window_toggle_maximize},
    PluginCommand{"window|is_visible", window_is_visible},
    PluginCommand{"window|is_focused", window_is_focused},
    PluginCommand{"window|is_minimized", window_is_minimized},
    PluginCommand{"window|is_maximized", window_is_maximized},
    PluginCommand{"window|title", window_title},
    PluginCommand{"window|is_closable", window_always_true},
    PluginCommand{"window|is_resizable", window_always_true},
    PluginCommand{"window|is_maximizable", window_always_true},
    PluginCommand{"window|is_minimizable", window_always_true},
    PluginCommand{"window|is_enabled", window_always_true},
    PluginCommand{"window|is_decorated", window_is_decorated},
    PluginCommand{"window|get_all_windows", window_get_all},

    PluginCommand{"opener|open_url", opener_open_url},
    PluginCommand{"opener|open_path", opener_open_path},
    PluginCommand{"opener|reveal_item_in_dir", opener_reveal_item_in_dir},

    PluginCommand{"dialog|open", dialog_open},
    PluginCommand{"dialog|message", dialog_message},

    PluginCommand{"notification|is_permission_granted", notification_is_permission_granted},
    PluginCommand{"notification|request_permission", notification_permission_granted},
    PluginCommand{"notification|permission_state", notification_permission_granted},
    PluginCommand{"notification|check_permissions", notification_permission_granted},
    PluginCommand{"notification|notify", notification_notify},
    PluginCommand{"notification|show", notification_notify},

    PluginCommand{"app|name", app_name},
    PluginCommand{"app|version", app_version},
    PluginCommand{"app|identifier", app_identifier},
    PluginCommand{"app|shell_version", app_shell_version},
    PluginCommand{"app|supports_multiple_windows", app_supports_multiple_windows},
    PluginCommand{"cli|cli_matches", cli_matches},

    PluginCommand{"deep-link|get_current", deep_link_get_current},
    PluginCommand{"autostart|enable", autostart_enable},
    PluginCommand{"autostart|disable", autostart_disable},
    PluginCommand{"autostart|is_enabled", autostart_is_enabled},
};

}  // namespace

const PluginCommand* find_plugin_command(std::string_view name) {
  auto it = std::find_if(kCommands.begin(), kCommands.end(), [&](const PluginCommand& c) { return c.name == name; });
  return it == kCommands.end() ? nullptr : &*it;
}

}  // namespace shell::bridge
