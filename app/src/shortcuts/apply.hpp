#pragma once
// A shortcut pass against the live state, and the lock that keeps passes and
// switch changes one at a time.

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <string>

namespace shell {
class Shell;
}
namespace runtime {
class AsyncMutex;
}

namespace orvane::shortcuts {

// One permit for the process: taken around every pass (save_state_task,
// set_enabled), never by apply_settings itself.
runtime::AsyncMutex& module_lock();

// Copies the settings and the installed games (each under its own lock, for
// a moment), runs the pass on the blocking pool on the copy, and writes back
// only game_shortcuts, saving only when that changed. The error is the save's
// text, or the failed job's. The caller holds module_lock().
boost::asio::awaitable<std::expected<void, std::string>> apply_settings(shell::Shell& app);

}  // namespace orvane::shortcuts
