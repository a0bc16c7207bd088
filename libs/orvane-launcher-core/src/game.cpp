/*
 * Prepares launch settings by expanding variables in the user's overrides, with launch_vars
 * supplying the one variable known here.
 */
#include "orvane-launcher-core/game.hpp"

#include "records/utf8.hpp"

namespace orvane_launcher_core::game {

LaunchVars launch_vars(std::string_view ugc_cache_dir) {
  const std::string text = records::utf8_lossy(ugc_cache_dir);
  const std::string_view trimmed = records::trim_white_space(text);
  LaunchVars vars;
  // A blank cache directory adds no cache_dir entry at all, rather than one with an empty value.
  if (!trimmed.empty()) vars.emplace("cache_dir", std::string(trimmed));
  return vars;
}

std::map<std::string, std::string> expand_env(const std::map<std::string, std::string>& env, const LaunchVars& vars) {
  std::map<std::string, std::string> out;
  for (const auto& [name, value] : env) {
    // A variable whose value does not expand is left out of the result, not passed on unexpanded.
    if (auto expanded = kdist_core::launch::expand_vars(value, vars)) out.emplace(name, std::move(*expanded));
  }
  return out;
}

ResolvedOverrides resolve_overrides(const settings::LaunchOverrides& overrides, const LaunchVars& vars) {
  ResolvedOverrides r;
  r.args = kdist_core::launch::expand_args(overrides.args, vars);
  r.env = expand_env(overrides.env, vars);
  if (overrides.working_dir) r.working_dir = kdist_core::launch::expand_vars(*overrides.working_dir, vars);
  return r;
}

}  // namespace orvane_launcher_core::game
