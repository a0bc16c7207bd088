#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/shell.hpp"

namespace shell {

inline constexpr std::string_view kMainWindow = "main";

// Shows the window "main", takes it out of the minimised state and focuses
// it, each step tried even when the one before failed. Does nothing when the
// window does not exist. Callable from any thread.
void show_main_window(Shell& app);

// Takes the window "main" off the screen as closing it or starting a game
// does: hidden while a tray host can bring it back, else minimised so the
// task list still holds it. Callable from any thread.
void put_main_window_away(Shell& app);

// The tray's handlers: "show" shows the window, "quit" ends with exit code 0.
void tray_menu_handler(Shell& app, std::string_view item_id);
// Only a left click, on release, shows the window.
void tray_icon_handler(Shell& app, const TrayIconEvent& event);

// Builds the tray ("show", "quit") and registers the close handler that puts
// the window "main" away instead of closing it.
std::expected<void, std::string> build_tray_and_hook_main_window(Shell& app);

// The running launcher's side of a second start: the arguments go to the
// deep-link plugin, and the window is shown unless one of them is a launch
// link (the launch flow then decides).
void on_second_instance(Shell& app, const std::vector<std::string>& args, const std::string& cwd,
                        const std::function<bool(std::string_view)>& is_launch_link);

}  // namespace shell
