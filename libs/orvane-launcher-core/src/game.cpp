#include "orvane-launcher-core/game.hpp"

namespace orvane_launcher_core::game {

namespace {
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
}  // namespace

LaunchVars launch_vars(std::string_view ugc_cache_dir) {
  while (!ugc_cache_dir.empty() && is_space(ugc_cache_dir.front())) ugc_cache_dir.remove_prefix(1);
  while (!ugc_cache_dir.empty() && is_space(ugc_cache_dir.back())) ugc_cache_dir.remove_suffix(1);
  LaunchVars vars;
  if (!ugc_cache_dir.empty()) vars.emplace("cache_dir", std::string(ugc_cache_dir));
  return vars;
}

std::map<std::string, std::string> expand_env(const std::map<std::string, std::string>& env, const LaunchVars& vars) {
  std::map<std::string, std::string> out;
  for (const auto& [name, value] : env) {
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
