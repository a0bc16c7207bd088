#pragma once
// What exactly to run for a launch request: the profiles recorded in an
// install folder, the choice of one with the user's overrides applied, and
// the check of that against the install folder. Nothing here starts a process.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kdist-core/launch.hpp"
#include "kdist-core/manifest/version.hpp"
#include "orvane-launcher-core/game.hpp"
#include "orvane-launcher-core/settings.hpp"

namespace orvane_launcher_core::game {

// Profiles of other platforms are never launched.
inline constexpr kdist_core::Platform host_platform = kdist_core::Platform::Windows;
// The overrides entry used when the game has no profile for this platform.
inline constexpr std::string_view custom_profile_id = "custom";

// The launch configuration recorded in the folder's `.kxsync`; empty when
// there is none or it cannot be read. Logs which; `app_id` is for the log.
kdist_core::GameConfig load_launch_config(const std::filesystem::path& install_dir, kdist_core::Platform platform,
                                          std::string_view app_id);

// What a launch request adds to the profile.
struct LaunchContext {
  std::vector<std::string> extra_args;
  std::optional<std::string> profile_id;
  std::string cache_dir;  // the UGC cache folder as set
};

struct ResolvedLaunch {
  std::string profile_id;  // the chosen profile's id, or "custom"
  std::vector<std::string> args;
  std::optional<std::string> executable;
  std::optional<std::string> working_dir;
  std::map<std::string, std::string> env;
  bool custom_executable = false;  // from the user's launch options, not the profile

  friend bool operator==(const ResolvedLaunch&, const ResolvedLaunch&) = default;
};

// The request's profile, else the selected one, else the first profile of
// `platform`; the user's overrides for it replace its arguments, environment
// and working folder. Without a profile of `platform`, only the "custom"
// entry with an executable gives a launch. The request's extra arguments
// always come last.
std::optional<ResolvedLaunch> resolve_launch(const std::vector<kdist_core::LaunchProfile>& profiles,
                                             kdist_core::Platform platform, const LaunchContext& context,
                                             const settings::ProfileOverrides& overrides,
                                             const std::optional<std::string>& selected);

// `root` joined with `path` when that names something below `root`. Textual:
// `path` is split on both `\` and `/`; a drive, UNC or device prefix, a
// leading separator or ".." gives none, and so does the root itself.
std::optional<std::filesystem::path> is_within(const std::filesystem::path& root, std::string_view path);
// An absolute path (starting with "/") as it is, else is_within.
std::optional<std::filesystem::path> path_within(const std::filesystem::path& root, std::string_view path);

enum class LaunchStatus { Ready, ProfileExecutableMissing, CustomExecutableMissing, Unavailable };

// The user text of a status; empty for Ready.
std::string_view status_text(LaunchStatus status);

struct LaunchCheck {
  LaunchStatus status = LaunchStatus::Unavailable;
  std::filesystem::path executable;  // the checked path, when one was checked
  std::vector<std::string> args;
  std::filesystem::path working_dir;
  std::optional<std::string> profile_id;
  std::map<std::string, std::string> env;
};

// Checks a resolution against the install folder: the working folder falls
// back to the install folder unless it lies inside it; the executable must
// lie inside it (a custom one may be absolute) and exist. Reads the disk.
LaunchCheck check_resolution(const std::filesystem::path& install_dir, const std::optional<ResolvedLaunch>& resolved,
                             std::string_view app_id);

}  // namespace orvane_launcher_core::game
