#pragma once
// The settings screen's snapshot, and the shape every settings command
// shares: check what needs no shared state, lock the settings, change them,
// save at once, apply the side effect only after a successful save, and
// answer a fresh view built under the settings and then the installed-apps
// lock. A failed save answers its text; the change stays in memory.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "boundary/settings_records.hpp"
#include "core/installed_store.hpp"
#include "core/settings_store.hpp"
#include "orvane-launcher-core/settings.hpp"
#include "shell/shell.hpp"
#include "state/launcher_state.hpp"

namespace runtime {
class Runtime;
}

namespace orvane::settings {

using Settings = orvane_launcher_core::settings::Settings;

inline constexpr std::string_view log_target = "orvane_launcher::commands::settings";

// A path as text; parts that are not UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& path);

// The summed size of the regular files under the folder, links not
// followed; none when the folder cannot be reached or the walk fails.
std::optional<std::uint64_t> ugc_cache_size(const std::filesystem::path& folder);

// The snapshot. Walks the UGC cache and every install folder: blocking.
boundary::SettingsView settings_view(const Settings& settings, const state::LauncherState& installed);

// What the views and the shared shape below work on: the settings, the
// installed games, and the runtime whose blocking pool builds the views.
struct SettingsParts {
  core::SettingsStore settings;
  core::InstalledStore installed;
  runtime::Runtime& runtime;
};

// The save every settings command makes: the error's text on failure.
std::expected<void, std::string> save_settings(const Settings& settings);

// The caller holds the settings lock and hands the record in: takes the
// installed-apps lock and builds the view on the blocking pool.
boost::asio::awaitable<shell::CommandReply> view_reply(SettingsParts parts, Settings locked);
// The same for bodies already on the blocking pool.
shell::CommandReply view_reply_blocking(SettingsParts parts, const Settings& locked);
// get_settings: both locks, in order, then the view.
boost::asio::awaitable<shell::CommandReply> current_view(SettingsParts parts);
shell::CommandReply current_view_blocking(SettingsParts parts);

// The shared shape for changes that need no other lock: `change` under the
// settings lock, the save, `after_save` only when it succeeded, the view.
boost::asio::awaitable<shell::CommandReply> change_and_view(SettingsParts parts, std::function<void(Settings&)> change,
                                                            std::function<void()> after_save = {});

// Runs work on the runtime's blocking pool; an exception it throws is
// answered with its text, as a failed job is.
boost::asio::awaitable<std::expected<void, std::string>> on_blocking_pool(SettingsParts parts,
                                                                          std::function<void()> work);

}  // namespace orvane::settings
