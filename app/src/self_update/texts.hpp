#pragma once
// The self-update's log targets and the texts the page is answered with.

#include <string_view>

namespace orvane::self_update {

inline constexpr std::string_view lib_target = "orvane_launcher_lib::self_update";
inline constexpr std::string_view commands_target = "orvane_launcher_lib::self_update::commands";

inline constexpr std::string_view game_session_refusal = "Close any active games, then update.";
inline constexpr std::string_view staged_gone_text = "The downloaded update is no longer available.";
inline constexpr std::string_view no_valid_release_text = "Could not fetch a valid release JSON from the remote";
// A build without an update key: the page tells it by its first words.
inline constexpr std::string_view no_update_key_words = "This build takes no self-updates";
inline constexpr std::string_view no_update_key_text =
    "This build takes no self-updates: it was built without an update key.";
static_assert(no_update_key_text.starts_with(no_update_key_words));
inline constexpr std::string_view invalid_binary_text = "invalid updater binary format";

}  // namespace orvane::self_update
