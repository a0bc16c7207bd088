#pragma once
// The game as a SteamVR application of the launcher: its manifest and library
// image in the install root's steamvr folder, and the manifest's path in
// SteamVR's list. Kept in step with the Steam library entries: both follow
// the steamvr_library setting. Blocking work for the blocking pool.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::steamvr {

struct SteamVrParts;  // steamvr/parts.hpp

inline constexpr std::string_view unregister_flag = "--steamvr-unregister";
inline constexpr std::string_view manifest_file_name = "tolmek.vrmanifest";
inline constexpr std::string_view image_file_name = "tolmek-library.png";
inline constexpr std::string_view appconfig_file_name = "appconfig.json";
inline constexpr std::string_view appconfig_temp_name = "appconfig.json.orvane-tmp";

// Registers the game with SteamVR and the Steam library (true) or removes
// both (false). Blocking; callers run it on the blocking pool. Outcomes are
// logged, never returned: it always succeeds.
std::expected<void, std::string> register_with_steamvr(SteamVrParts& parts, bool enabled);

// The maintenance switch: when any argument is exactly --steamvr-unregister,
// removes the registration and returns true. Runs before logging exists, so
// a failure is reported on standard error.
bool unregister_switch(const std::vector<std::string>& args);

// install_root()/steamvr
std::filesystem::path registration_dir();
std::filesystem::path manifest_path();
std::filesystem::path image_path();

// The manifest document as written: sorted keys, two-space indent, no final line break.
std::string manifest_text();

// Rewrites appconfig.json so that "manifest_paths" no longer names the
// manifest, then, when adding, names it once at the end. A missing file
// starts from an empty object; one that is unreadable, not JSON or not an
// object is left alone and the edit fails.
std::expected<void, std::string> edit_manifest_paths(const std::filesystem::path& config,
                                                     const std::filesystem::path& manifest, bool add);

// Whether a "manifest_paths" entry names the manifest (paths compared exactly,
// once "." and ".." parts and repeated "/" are gone).
bool same_manifest_path(std::string_view entry, const std::filesystem::path& manifest);

// Deletes the manifest and the image; their absence is not a failure.
void remove_files();

}  // namespace orvane::steamvr
