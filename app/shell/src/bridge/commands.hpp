#pragma once
// The handlers of the shell plugins' commands, one per command.

#include "plugin_call.hpp"

namespace shell::bridge {

// event|...
void event_listen(const PluginCall& call);
void event_unlisten(const PluginCall& call);
void event_emit(const PluginCall& call);
void event_emit_to(const PluginCall& call);

// window|...: the window named by `label`, else the caller's.
void window_show(const PluginCall& call);
void window_hide(const PluginCall& call);
void window_minimize(const PluginCall& call);
void window_set_focus(const PluginCall& call);
void window_close(const PluginCall& call);
void window_start_dragging(const PluginCall& call);
void window_toggle_maximize(const PluginCall& call);
void window_is_visible(const PluginCall& call);
void window_is_focused(const PluginCall& call);
void window_is_minimized(const PluginCall& call);
void window_is_maximized(const PluginCall& call);
void window_title(const PluginCall& call);
void window_is_decorated(const PluginCall& call);
void window_get_all(const PluginCall& call);
// is_closable, is_resizable, ...: every window of ours is.
void window_always_true(const PluginCall& call);

// opener|...
void opener_open_url(const PluginCall& call);
void opener_open_path(const PluginCall& call);
void opener_reveal_item_in_dir(const PluginCall& call);

// dialog|...
void dialog_open(const PluginCall& call);
void dialog_message(const PluginCall& call);

// notification|...
void notification_is_permission_granted(const PluginCall& call);
void notification_permission_granted(const PluginCall& call);
void notification_notify(const PluginCall& call);

// app|..., cli|...
void app_name(const PluginCall& call);
void app_version(const PluginCall& call);
void app_identifier(const PluginCall& call);
void app_shell_version(const PluginCall& call);
void app_supports_multiple_windows(const PluginCall& call);
void cli_matches(const PluginCall& call);

// deep-link|..., autostart|...
void deep_link_get_current(const PluginCall& call);
void autostart_enable(const PluginCall& call);
void autostart_disable(const PluginCall& call);
void autostart_is_enabled(const PluginCall& call);

}  // namespace shell::bridge
