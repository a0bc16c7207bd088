#pragma once
// The game shortcuts on the desktop and in the applications menu: the
// start-up upkeep task and the maintenance switch that removes them.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "shortcuts/apply.hpp"

namespace orvane::shortcuts {

inline constexpr std::string_view remove_flag = "--remove-shortcuts";

// Deletes the shortcuts the settings file records as ours, forgets them all
// and saves (the save's error text on failure). Leaves every file alone when
// nothing is recorded; never writes a settings file that is not there.
std::expected<void, std::string> remove_recorded_shortcuts();

// The maintenance switch: when any argument is exactly --remove-shortcuts,
// removes the shortcuts and returns true. Runs before logging exists, so a
// failure is reported on standard error.
bool remove_all(const std::vector<std::string>& args);

// Brings the shortcuts in line with the settings and the installed games
// under the pass lock; a failure is logged (a task).
boost::asio::awaitable<void> save_state_task(Pass pass);

}  // namespace orvane::shortcuts
