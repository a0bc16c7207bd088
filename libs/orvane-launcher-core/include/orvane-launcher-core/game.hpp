#pragma once
// Launch preparation: the launch variables and the ${name} expansion of an
// override's arguments, environment and working folder. What exactly to run
// for a launch request is in launch_resolution.hpp.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kdist-core/launch.hpp"
#include "orvane-launcher-core/settings.hpp"

namespace orvane_launcher_core::game {

inline constexpr std::string_view log_target = "orvane_launcher_core::game";

using LaunchVars = kdist_core::launch::VarTable;

// The one launch variable: cache_dir, the UGC cache folder trimmed of white
// space at both ends, defined only when that is not empty.
LaunchVars launch_vars(std::string_view ugc_cache_dir);

// The override's environment with each value expanded; entries that expand
// to nothing are left out, so the launch does not set them at all.
std::map<std::string, std::string> expand_env(const std::map<std::string, std::string>& env, const LaunchVars& vars);

struct ResolvedOverrides {
  std::vector<std::string> args;           // failed ones left out, order kept
  std::map<std::string, std::string> env;  // failed ones left out
  std::optional<std::string> working_dir;  // none when absent or unresolvable

  friend bool operator==(const ResolvedOverrides&, const ResolvedOverrides&) = default;
};

ResolvedOverrides resolve_overrides(const settings::LaunchOverrides& overrides, const LaunchVars& vars);

}  // namespace orvane_launcher_core::game
