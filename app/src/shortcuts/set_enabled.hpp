#pragma once
// Switching one kind of game shortcut on or off from the settings.

#include <expected>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "shortcuts/apply.hpp"
#include "shortcuts/folders.hpp"

namespace orvane::shortcuts {

// Under the pass lock: stores the kind's switch; switching on also gives
// back every shortcut of this kind the user had deleted (deleted becomes
// unplaced), on every call. Saves the settings (their error text on failure,
// and then no pass runs), then brings the shortcuts in line.
boost::asio::awaitable<std::expected<void, std::string>> set_enabled(Pass pass, Kind kind, bool enabled);

}  // namespace orvane::shortcuts
