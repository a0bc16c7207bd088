#pragma once
// The installed-apps registry: which games are installed, where and at which
// version. It lives in AppState::installed and on disk as state.json in the
// library folder, written whole after every change. The operations that take
// the state expect the caller to hold AppState::installed for the whole call.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "boundary/installed_apps.hpp"
#include "boundary/library_records.hpp"
#include "orvane-launcher-core/error_chain.hpp"

namespace orvane::state {

using boundary::InstalledApp;
using boundary::LauncherState;
using orvane_launcher_core::ErrorChain;

inline constexpr std::string_view log_target = "orvane_launcher::state";

// The library folder's state.json.
std::filesystem::path state_path();

// Reads state.json, or on its first start moves the registry older versions
// kept in settings.json over. Never fails: an unreadable file is logged and
// left in place (the next save moves it aside) and the registry starts empty.
LauncherState load_state();
// Reads one state file as it is: no log, no migration.
std::expected<LauncherState, ErrorChain> read_state_at(const std::filesystem::path& path);

// Writes state.json whole ("create dir {}", "write tmp file {}", "rename tmp
// file to {}", "serialize json").
std::expected<void, ErrorChain> save_state(const LauncherState& state);
// Adds or updates one entry, then saves ("save state after register"). Without
// a version the stored one stays.
std::expected<void, ErrorChain> register_installed_app(LauncherState& state, const std::string& app_id,
                                                       const std::string& display_name,
                                                       const std::filesystem::path& install_dir,
                                                       std::optional<std::string> version);
// Removes one entry when present, then saves in every case ("save state after
// unregister").
std::expected<void, ErrorChain> unregister_installed_app(LauncherState& state, const std::string& app_id);

// One view per entry in ascending id order, with the folder's presence and
// size read from disk (a walk of every folder).
std::vector<boundary::InstalledAppView> installed_apps(const LauncherState& state);

}  // namespace orvane::state
