#pragma once
// The launcher's folders. Every function computes its result afresh from the
// environment (tests change it), creates nothing and never fails: without a
// base folder it falls back to a fixed literal.
//
//   install root    $ProgramFiles/Orvane Launcher, else ${XDG_DATA_HOME:-~/.local/share}/Orvane Launcher
//   user data       ${XDG_STATE_HOME:-~/.local/state}/Orvane

#include <filesystem>
#include <string>
#include <string_view>

namespace orvane_launcher_core::paths {

// Used when no base folder can be found at all.
inline constexpr std::string_view fallback_install_root = "/opt/Orvane Launcher";
inline constexpr std::string_view fallback_user_data_dir = "/Orvane";
inline constexpr std::string_view library_folder_name = "OrvaneLibrary";

// Holds settings.json and the game library; shared by every user of the machine.
std::filesystem::path install_root();
// Holds the logs and the user-generated-content cache.
std::filesystem::path user_data_dir();
std::filesystem::path default_library_dir();    // install_root()/library
std::filesystem::path settings_path();          // install_root()/settings.json
std::filesystem::path default_ugc_cache_dir();  // user_data_dir()/UGC
std::filesystem::path log_dir();                // user_data_dir()/logs
std::string default_log_level();                // "info"

// The folder itself when its last component is exactly "OrvaneLibrary"
// (case matters), else the folder joined with "OrvaneLibrary".
std::filesystem::path library_dir_under(const std::filesystem::path& folder);
// root joined with folder_name(app_id).
std::filesystem::path app_install_dir(const std::filesystem::path& root, std::string_view app_id);
// One character out per character in: ASCII letters, digits and '-' stay,
// everything else (each non-ASCII scalar value, whatever its length) is '_'.
std::string folder_name(std::string_view text);

}  // namespace orvane_launcher_core::paths
