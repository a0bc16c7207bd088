#pragma once
// The SteamVR side of starting a game: telling VR launch profiles from
// desktop ones and picking one for a link's mode, clearing SteamVR's scene
// before a VR start, telling SteamVR which process is the started game, and
// the desktop notice when a launch link did not start the game. Nothing here
// fails towards a caller: outcomes are logged and the launch goes on.

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "kdist-core/launch.hpp"
#include "steamvr/pause.hpp"

namespace orvane::core {
class EventSink;
}

namespace orvane::game::vr {

inline constexpr std::string_view anticheat_launcher = "EACLauncher.exe";
inline constexpr int client_looks = 120;
inline constexpr std::chrono::milliseconds client_look_pause{500};

// True when `needle` occurs in the profile's id followed by its name, fully
// lower-cased with every Unicode white-space character removed.
bool profile_text_contains(const kdist_core::LaunchProfile& profile, std::string_view needle);

// OpenXR, OpenVR or SteamVR (with or without spaces), or the word VR or XR.
bool is_vr_profile(const kdist_core::LaunchProfile& profile);

// The windows profiles recorded in the install folder.
std::vector<kdist_core::LaunchProfile> windows_profiles(const std::filesystem::path& install_folder,
                                                        std::string_view game_id);

// Whether the windows profile `profile_id` of the install folder is a VR profile.
bool profile_is_vr(const std::filesystem::path& install_folder, std::string_view game_id, std::string_view profile_id);

// The profile for a link's mode: for VR an OpenVR or SteamVR profile first,
// else any VR profile; for the desktop the first profile that is not VR.
std::optional<std::string> pick_launch_profile(const std::vector<kdist_core::LaunchProfile>& windows_profiles,
                                               bool want_vr);
std::optional<std::string> pick_launch_profile(const std::filesystem::path& install_folder, std::string_view game_id,
                                               bool want_vr);

// The OpenVR library to prepare a launch with: only for the maker's game,
// a named VR profile, and a SteamVR that is installed and running. Blocking.
std::optional<std::filesystem::path> vr_library_for(const std::filesystem::path& install_folder,
                                                    std::string_view game_id,
                                                    const std::optional<std::string>& profile_id);

// Blocking, up to about 15 s.
void clear_scene(const std::filesystem::path& library);
// The started process, found among those running from the install folder by
// the executable's file name, identified to SteamVR. Blocking.
void identify_client(const std::filesystem::path& library, const std::filesystem::path& install_folder,
                     const std::filesystem::path& executable);
// Looks for the game the anti-cheat launcher starts for up to a minute and
// identifies it to SteamVR; ends early, silently, once `stop` is requested.
// Run it on a thread of its own.
void identify_anticheat_client(const std::filesystem::path& library, const std::filesystem::path& install_folder,
                               const std::stop_token& stop);
void identify_anticheat_client(const std::filesystem::path& library, const std::filesystem::path& install_folder,
                               const steamvr::Pause& pause, const std::stop_token& stop = {});

// Logs, shows the main window and posts "<name> couldn't start" with `detail`.
void notify_not_started(core::EventSink& events, std::string_view name, std::string_view detail);

}  // namespace orvane::game::vr
