#pragma once
// Switching one kind of game shortcut on or off from the settings.

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <string>

namespace shell {
class Shell;
}

namespace orvane::shortcuts {

enum class Kind { desktop, start_menu };

// Stores the kind's switch; switching on also gives back every shortcut of
// this kind the user had deleted (deleted becomes unplaced), on every call.
// Saves the settings (their error text on failure), then brings the
// shortcuts in line. Bringing them in line is not part of this build yet.
boost::asio::awaitable<std::expected<void, std::string>> set_enabled(shell::Shell& app, Kind kind, bool enabled);

}  // namespace orvane::shortcuts
