#pragma once
// Switching one kind of game shortcut on or off from the settings.

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <string>

#include "shortcuts/folders.hpp"

namespace shell {
class Shell;
}

namespace orvane::shortcuts {

// Under the module lock: stores the kind's switch; switching on also gives
// back every shortcut of this kind the user had deleted (deleted becomes
// unplaced), on every call. Saves the settings (their error text on failure,
// and then no pass runs), then brings the shortcuts in line.
boost::asio::awaitable<std::expected<void, std::string>> set_enabled(shell::Shell& app, Kind kind, bool enabled);

}  // namespace orvane::shortcuts
