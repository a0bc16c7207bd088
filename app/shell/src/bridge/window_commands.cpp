// window|...: each acts on the window its `label` names, else on the caller's.
#include <fmt/format.h>

#include "commands.hpp"

namespace shell::bridge {
namespace {

// The label comes back as an owned string, because the callers use it twice: for the request and
// for the error text.
std::string target_window(const PluginCall& call) {
  return text_member(call.args, "label").value_or(std::string(call.window));
}

// Turns the outcome of a window request into the reply: null when the window was there, else an
// error such as "window not found: settings".
void done(const PluginCall& call, const std::string& label, bool found) {
  if (found) return call.ok_null();
  call.fail(fmt::format("window not found: {}", label));
}

// The Windows method is a template argument, so each command below stays a plain function that the
// constexpr table can point at.
template <bool (Windows::*Act)(std::string_view)>
void act_on(const PluginCall& call) {
  const auto label = target_window(call);
  done(call, label, (call.shell.*Act)(label));
}

// `Field` points at a member of WindowInfo, so one body serves the flags and the title alike; an
// unknown window fails as it does in act_on.
template <auto Field>
void query(const PluginCall& call) {
  const auto label = target_window(call);
  auto info = call.shell.window_info(label);
  if (!info) return done(call, label, false);
  call.ok(records::Value((*info).*Field));
}

void window_show(const PluginCall& call) { act_on<&Windows::show_window>(call); }
void window_minimize(const PluginCall& call) { act_on<&Windows::minimize_window>(call); }
void window_set_focus(const PluginCall& call) { act_on<&Windows::focus_window>(call); }
// Only asks for the close: a close handler may still keep the window.
void window_close(const PluginCall& call) { act_on<&Windows::request_close>(call); }
void window_start_dragging(const PluginCall& call) { act_on<&Windows::start_dragging_window>(call); }
void window_toggle_maximize(const PluginCall& call) { act_on<&Windows::toggle_maximize_window>(call); }

// Hidden with no tray to bring it back, a window would be lost.
void window_hide(const PluginCall& call) {
  // The tray host is asked for on each call, so a tray that comes or goes while the program runs
  // changes what the next hide does.
  const auto label = target_window(call);
  done(call, label, call.shell.has_tray_host() ? call.shell.hide_window(label) : call.shell.minimize_window(label));
}

void window_is_visible(const PluginCall& call) { query<&Windows::WindowInfo::visible>(call); }
void window_is_focused(const PluginCall& call) { query<&Windows::WindowInfo::focused>(call); }
void window_is_minimized(const PluginCall& call) { query<&Windows::WindowInfo::minimized>(call); }
void window_is_maximized(const PluginCall& call) { query<&Windows::WindowInfo::maximized>(call); }
void window_title(const PluginCall& call) { query<&Windows::WindowInfo::title>(call); }

// Answers from the configuration, not from the live window, and does not fail: a label the
// configuration lacks counts as decorated.
void window_is_decorated(const PluginCall& call) {
  const auto* config = call.shell.context().window(target_window(call));
  call.ok(records::Value(config ? config->decorations : true));
}

// Keeps the configured windows that has_window still finds, in the order of the configuration.
void window_get_all(const PluginCall& call) {
  records::Array labels;
  for (const auto& w : call.shell.context().windows)
    if (call.shell.has_window(w.label)) labels.emplace_back(w.label);
  call.ok(records::Value(std::move(labels)));
}

// is_closable, is_resizable, ...: every window of ours is.
void window_always_true(const PluginCall& call) { call.ok(records::Value(true)); }

// The window to act on; the calling window when absent.
constexpr PluginArg kLabel[] = {{"label", true, shapes::text}};

// Each entry holds the name, the function, its arguments and the shape of its answer.
// plugin_descriptions passes the shape on, so it must match what the function gives to ok. The
// names go without the prefix added there: "window|show" is described as "plugin:window|show".
constexpr PluginCommand kWindowCommands[] = {
    {"window|show", window_show, kLabel, shapes::null},
    {"window|hide", window_hide, kLabel, shapes::null},
    {"window|minimize", window_minimize, kLabel, shapes::null},
    {"window|set_focus", window_set_focus, kLabel, shapes::null},
    {"window|close", window_close, kLabel, shapes::null},
    {"window|start_dragging", window_start_dragging, kLabel, shapes::null},
    {"window|internal_toggle_maximize", window_toggle_maximize, kLabel, shapes::null},
    {"window|is_visible", window_is_visible, kLabel, shapes::boolean},
    {"window|is_focused", window_is_focused, kLabel, shapes::boolean},
    {"window|is_minimized", window_is_minimized, kLabel, shapes::boolean},
    {"window|is_maximized", window_is_maximized, kLabel, shapes::boolean},
    {"window|title", window_title, kLabel, shapes::text},
    {"window|is_closable", window_always_true, kLabel, shapes::boolean},
    {"window|is_resizable", window_always_true, kLabel, shapes::boolean},
    {"window|is_maximizable", window_always_true, kLabel, shapes::boolean},
    {"window|is_minimizable", window_always_true, kLabel, shapes::boolean},
    {"window|is_enabled", window_always_true, kLabel, shapes::boolean},
    {"window|is_decorated", window_is_decorated, kLabel, shapes::boolean},
    {"window|get_all_windows", window_get_all, {}, shapes::texts},
};

}  // namespace

std::span<const PluginCommand> window_commands() { return kWindowCommands; }

}  // namespace shell::bridge
