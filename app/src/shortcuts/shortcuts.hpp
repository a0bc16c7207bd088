#pragma once
// The game shortcuts on the desktop and in the menus. The switch is here; the
// shortcut work itself is a seam until the shortcut module lands.

#include <boost/asio/awaitable.hpp>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace shell {
class Shell;
}

namespace orvane::shortcuts {

inline constexpr std::string_view remove_flag = "--remove-shortcuts";

// Deletes the shortcuts the settings record and saves their state.
std::expected<void, std::string> remove_recorded_shortcuts();

// The maintenance switch: when any argument is exactly --remove-shortcuts,
// removes the shortcuts and returns true. Runs before logging exists, so a
// failure is reported on standard error.
bool remove_all(const std::vector<std::string>& args);

// Brings the shortcuts in line with the settings (a task).
boost::asio::awaitable<void> save_state_task(shell::Shell& app);

}  // namespace orvane::shortcuts
