#pragma once
// Turns the page's input into a stored custom game, or the text of the first
// check that fails. Looks at the file system; takes no lock.

#include <expected>
#include <string>
#include <string_view>

#include "boundary/launch_records.hpp"
#include "orvane-launcher-core/settings.hpp"

namespace orvane::custom_games {

using orvane_launcher_core::settings::CustomGame;

inline constexpr std::string_view no_executable_text = "Choose an executable";
inline constexpr std::string_view default_name = "Custom game";

// Checks in this order: an executable is given, its path is absolute, it names
// an existing file, the working folder (when given) is an existing folder.
// Texts are trimmed of Unicode white space; blank arguments and blank
// environment keys are dropped; a blank name becomes the executable's stem.
std::expected<CustomGame, std::string> build_custom_game(const boundary::CustomGameInput& input, std::string id);

}  // namespace orvane::custom_games
