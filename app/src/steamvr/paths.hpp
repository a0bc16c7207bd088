#pragma once
// Where SteamVR is: its runtime and configuration folders from SteamVR's
// path file, whether its server runs, and the JSON reader for its files.
// Everything here blocks; callers run it on the blocking pool or a thread of
// their own.

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

#include "records/value.hpp"

namespace orvane::steamvr {

// SteamVR for Linux keeps its path file in the user's configuration folder.
inline constexpr std::string_view path_file_folder = "openvr";
inline constexpr std::string_view path_file_name = "openvrpaths.vrpath";
// The OpenVR runtime library inside the runtime folder; a folder without it
// is no runtime.
inline constexpr std::string_view runtime_library = "bin/linux64/libopenvr_api.so";
// SteamVR's server, looked for anywhere under the runtime's bin folder.
inline constexpr std::string_view server_process = "vrserver";
inline constexpr std::string_view monitor_process = "vrmonitor";
// The key the game is known by to SteamVR.
inline constexpr std::string_view app_key = "com.orvane.tolmek";

struct SteamVrPaths {
  std::filesystem::path runtime;  // holds the runtime library
  std::filesystem::path config;   // holds appconfig.json
  friend bool operator==(const SteamVrPaths&, const SteamVrPaths&) = default;
};

// The whole file as one JSON value (a leading byte-order mark dropped); none
// when it cannot be read or parsed.
std::optional<records::Value> read_json(const std::filesystem::path& path);

// The path file: ${XDG_CONFIG_HOME:-~/.config}/openvr/openvrpaths.vrpath.
std::optional<std::filesystem::path> path_file();

// The string elements of the path file's array `key`; none when the file or
// the array is missing.
std::optional<std::vector<std::filesystem::path>> openvr_paths(std::string_view key);

// The first runtime holding the library and the first configuration folder;
// none means SteamVR is not installed.
std::optional<SteamVrPaths> steamvr_paths();

// runtime joined with the runtime library.
std::filesystem::path library_path(const SteamVrPaths& paths);

// Whether a process with one of these image names runs from the runtime's bin folder.
bool runtime_process_running(const SteamVrPaths& paths, std::initializer_list<std::string_view> names);
// True while SteamVR's server of that runtime runs.
bool steamvr_running(const SteamVrPaths& paths);

}  // namespace orvane::steamvr
