#pragma once
// The SteamVR steps around starting the maker's game with a VR profile: the
// scene is cleared before the start and the started process is identified
// to SteamVR after it. Everything here blocks.
//
// Not available in this build: SteamVR counts as absent, so no launch takes
// these steps.

#include <filesystem>
#include <optional>
#include <string_view>

namespace orvane::game {

// The OpenVR library of the running SteamVR, when the install folder's
// profile `profile_id` is a VR profile; none skips the SteamVR steps.
std::optional<std::filesystem::path> steamvr_library_for(const std::filesystem::path& install_dir,
                                                         std::string_view game_id, std::string_view profile_id);

void clear_scene(const std::filesystem::path& library);
void identify_client(const std::filesystem::path& library, const std::filesystem::path& install_dir,
                     const std::filesystem::path& executable);
// Waits for the game the anti-cheat launcher starts; run it on a thread of its own.
void identify_anticheat_client(const std::filesystem::path& library, const std::filesystem::path& install_dir);

}  // namespace orvane::game
