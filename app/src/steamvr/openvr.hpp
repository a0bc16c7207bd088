#pragma once
// The four requests the launcher makes of SteamVR's OpenVR runtime library.
// Each loads the library, starts OpenVR as a background application, makes
// one call on the IVRApplications_007 table, shuts OpenVR down and unloads
// the library, all on the caller's thread: no lock, nothing kept between
// requests. Failures come back as their texts; nothing is logged here.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "steamvr/pause.hpp"

namespace orvane::steamvr {

inline constexpr std::string_view applications_interface = "FnTable:IVRApplications_007";
inline constexpr std::int32_t background_application = 3;

// Table entries called, counted from 0.
inline constexpr int add_manifest_entry = 0;
inline constexpr int remove_manifest_entry = 1;
inline constexpr int identify_entry = 11;
inline constexpr int clear_scene_entry = 25;

// How long the scene clearing keeps asking while SteamVR answers "not yet"
// (112 or 116), and the pause between two asks.
inline constexpr std::chrono::seconds clear_scene_deadline{15};
inline constexpr std::chrono::milliseconds clear_scene_pause{250};

using Outcome = std::expected<void, std::string>;

Outcome openvr_add_manifest(const std::filesystem::path& library, const std::filesystem::path& manifest);
Outcome openvr_remove_manifest(const std::filesystem::path& library, const std::filesystem::path& manifest);
Outcome openvr_identify(const std::filesystem::path& library, std::uint32_t process_id, std::string_view app_key);
// May block for up to about 15 s.
Outcome openvr_clear_scene(const std::filesystem::path& library, std::string_view app_key);
Outcome openvr_clear_scene(const std::filesystem::path& library, std::string_view app_key, const Pause& pause);

}  // namespace orvane::steamvr
