#pragma once
// The user's custom games in the settings: listed, added, changed and removed
// from the page. Input is checked before the settings lock is taken; the lock
// is held across the change, the save and the log line, so two edits never
// interleave. A failed save keeps the change in memory (the next save writes it).

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/awaitable_fwd.hpp"

// Named only: a caller includes custom_games/build.hpp (the game and the
// page's input) and core/handles.hpp (the store).
namespace boundary {
struct CustomGameInput;
}
namespace orvane_launcher_core::settings {
struct CustomGame;
}
namespace orvane::core {
class SettingsStore;
}

namespace orvane::custom_games {

using orvane_launcher_core::settings::CustomGame;

inline constexpr std::string_view log_target = "orvane_launcher::commands::custom_games";

// "No custom game with id {}"
std::string unknown_id_text(std::string_view id);

runtime::Awaitable<std::vector<CustomGame>> list_custom_games(core::SettingsStore settings);
// Appended with a fresh id.
runtime::Awaitable<std::expected<CustomGame, std::string>> add_custom_game(core::SettingsStore settings,
                                                                           boundary::CustomGameInput input);
// Replaces the first game with this id in place; the input is checked first.
runtime::Awaitable<std::expected<CustomGame, std::string>> update_custom_game(core::SettingsStore settings,
                                                                              std::string id,
                                                                              boundary::CustomGameInput input);
// Removes every game with this id.
runtime::Awaitable<std::expected<void, std::string>> remove_custom_game(core::SettingsStore settings, std::string id);

}  // namespace orvane::custom_games
