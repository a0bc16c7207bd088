#pragma once
// A shortcut pass against the live state, and the lock that keeps passes and
// switch changes one at a time.

#include <expected>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/installed_store.hpp"
#include "core/settings_store.hpp"

namespace runtime {
class Runtime;
}

namespace orvane::shortcuts {

struct ShortcutParts;  // shortcuts/parts.hpp

// What a pass works on: the settings and the installed games, the runtime
// whose blocking pool runs it, and the module's pass lock. Copies share
// every part, so a background pass keeps its own.
struct Pass {
  core::SettingsStore settings;
  core::InstalledStore installed;
  runtime::Runtime& runtime;
  std::shared_ptr<ShortcutParts> parts;
};

// Copies the settings and the installed games (each under its own lock, for
// a moment), runs the pass on the blocking pool on the copy, and writes back
// only game_shortcuts, saving only when that changed. The error is the save's
// text, or the failed job's. The caller holds the pass lock.
boost::asio::awaitable<std::expected<void, std::string>> apply_settings(Pass pass);

}  // namespace orvane::shortcuts
