#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kdist-core/manifest/platform.hpp"

// Turning a launch profile into what starting the process needs, with
// ${name} variables substituted from a caller's table.
namespace kdist_core::launch {

using VarTable = std::map<std::string, std::string, std::less<>>;

struct ResolvedLaunch {
  std::vector<std::string> args;           // substituted; failed ones left out
  std::optional<std::string> executable;   // copied as written
  std::optional<std::string> working_dir;  // absent when missing or unresolvable
  std::map<std::string, std::string> env;  // values substituted; failed ones left out

  friend bool operator==(const ResolvedLaunch&, const ResolvedLaunch&) = default;
};

// One launch profile of a game version, as the version manifest and the
// installed-state file carry it.
struct LaunchProfile {
  std::string id;
  std::string name;
  Platform platform = Platform::Windows;
  std::optional<std::string> executable;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;  // ordered by name
  std::optional<std::string> working_dir;

  ResolvedLaunch resolve(const VarTable& vars) const;

  friend bool operator==(const LaunchProfile&, const LaunchProfile&) = default;
};

// Replaces ${name} with its value; "$${" gives a literal "${". Absent when a
// named variable is missing or empty. A "$" without "{", or a reference
// without its "}", is copied as written.
std::optional<std::string> expand_vars(std::string_view text, const VarTable& vars);
// expand_vars over each argument, leaving out the ones that fail.
std::vector<std::string> expand_args(const std::vector<std::string>& args, const VarTable& vars);

}  // namespace kdist_core::launch

namespace kdist_core {
using launch::LaunchProfile;
}
