// What to run for a launch, and whether the install folder allows it.
#include "orvane-launcher-core/launch_resolution.hpp"

#include <algorithm>
#include <system_error>

#include "kdist-core/update/safe_join.hpp"
#include "kdist-core/update/state.hpp"
#include "logging/logging.hpp"
#include "records/utf8.hpp"

namespace orvane_launcher_core::game {

namespace fs = std::filesystem;

// Gives an empty config, not an error, when no state can be read, so a game that is not installed
// simply has no profiles. The path built here serves only the log lines; the updater does the
// reading.
kdist_core::GameConfig load_launch_config(const fs::path& install_dir, kdist_core::Platform platform,
                                          std::string_view app_id) {
  const fs::path state_file = install_dir / ".kxsync";
  const kdist_core::update::Updater updater(install_dir, platform);
  auto state = kdist_core::update::read_install_state(updater);
  if (!state) {
    LOG_INFO(log_target, "no cached app launch config (not installed, or state file unreadable)",
             {{"app_id", app_id}, {"path", state_file.string()}});
    return {};
  }
  const auto& launch = state->config.launch;
  // Counted for the log only. The launch reference points into the state, so it must not be used
  // after the config is moved out at the end.
  const auto host = std::count_if(launch.begin(), launch.end(),
                                  [platform](const kdist_core::LaunchProfile& p) { return p.platform == platform; });
  LOG_INFO(log_target, "loaded app launch config",
           {{"app_id", app_id},
            {"path", state_file.string()},
            {"profiles", launch.size()},
            {"host_profiles", static_cast<std::size_t>(host)}});
  return std::move(state->config);
}

namespace {

std::optional<std::string> trimmed_executable(const std::optional<std::string>& executable) {
  if (!executable) return std::nullopt;
  const std::string_view t = records::trim_white_space(*executable);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// The host list must not be empty, because its first entry is the last resort. An id that matches
// nothing is passed over: with "a" requested but absent and "b" selected and present, "b" is
// chosen.
const kdist_core::LaunchProfile* choose_profile(const std::vector<const kdist_core::LaunchProfile*>& host,
                                                const std::optional<std::string>& requested,
                                                const std::optional<std::string>& selected) {
  auto with_id = [&](const std::optional<std::string>& id) -> const kdist_core::LaunchProfile* {
    if (!id) return nullptr;
    auto it = std::find_if(host.begin(), host.end(), [&](const auto* p) { return p->id == *id; });
    return it == host.end() ? nullptr : *it;
  };
  if (const auto* p = with_id(requested)) return p;
  if (const auto* p = with_id(selected)) return p;
  return host.front();
}

// Replaces the three fields outright instead of merging them, so an entry with no arguments also
// clears the profile's. The executable is left for the caller to decide.
void take_overrides(ResolvedLaunch& r, const settings::LaunchOverrides& entry, const LaunchVars& vars) {
  auto resolved = resolve_overrides(entry, vars);
  r.args = std::move(resolved.args);
  r.env = std::move(resolved.env);
  r.working_dir = std::move(resolved.working_dir);
}

}  // namespace

// With profiles for this platform, one is chosen and an override entry for its id may replace
// parts of it. Without any, only the custom entry can give a launch, and only if it names an
// executable; otherwise the result is empty.
std::optional<ResolvedLaunch> resolve_launch(const std::vector<kdist_core::LaunchProfile>& profiles,
                                             kdist_core::Platform platform, const LaunchContext& context,
                                             const settings::ProfileOverrides& overrides,
                                             const std::optional<std::string>& selected) {
  const LaunchVars vars = launch_vars(context.cache_dir);
  // Holds pointers into the caller's profiles in their given order, so that order decides the
  // default profile.
  std::vector<const kdist_core::LaunchProfile*> host;
  for (const auto& p : profiles)
    if (p.platform == platform) host.push_back(&p);

  ResolvedLaunch r;
  if (!host.empty()) {
    const kdist_core::LaunchProfile& chosen = *choose_profile(host, context.profile_id, selected);
    auto own = chosen.resolve(vars);
    r.profile_id = chosen.id;
    r.executable = std::move(own.executable);
    if (auto it = overrides.find(chosen.id); it != overrides.end()) {
      take_overrides(r, it->second, vars);
      // A blank executable in the entry keeps the profile's own one, already stored above, and
      // custom_executable is not set.
      if (auto exe = trimmed_executable(it->second.executable)) {
        r.executable = std::move(exe);
        r.custom_executable = true;
      }
    } else {
      r.args = std::move(own.args);
      r.env = std::move(own.env);
      r.working_dir = std::move(own.working_dir);
    }
  } else {
    auto it = overrides.find(std::string(custom_profile_id));
    if (it == overrides.end()) return std::nullopt;
    auto exe = trimmed_executable(it->second.executable);
    if (!exe) return std::nullopt;
    r.profile_id = std::string(custom_profile_id);
    r.executable = std::move(exe);
    r.custom_executable = true;
    take_overrides(r, it->second, vars);
  }
  // Appended last in both cases, so arguments for this one launch follow those of the profile or
  // the override.
  r.args.insert(r.args.end(), context.extra_args.begin(), context.extra_args.end());
  return r;
}

std::optional<fs::path> is_within(const fs::path& root, std::string_view path) {
  // The manifest grammar refuses prefixes, roots, ".." and a path of no name.
  auto parts = kdist_core::update::split_manifest_path(path);
  if (!parts) return std::nullopt;
  // Joined part by part, after the split has accepted the path, so the result extends the root.
  // The parts "bin" and "game" under /opt/x give /opt/x/bin/game.
  fs::path joined = root;
  for (std::string_view part : *parts) joined /= fs::path(std::string(part));
  return joined;
}

// An absolute path is taken as it stands, wherever it points; a relative one must pass is_within.
// check_resolution uses this for custom executables only, while a profile's executable has to stay
// under the root.
std::optional<fs::path> path_within(const fs::path& root, std::string_view path) {
  if (path.starts_with('/')) return fs::path(std::string(path));
  return is_within(root, path);
}

std::string_view status_text(LaunchStatus status) {
  // There is no default case, so a compiler that warns about unhandled enumerators can point here
  // when a status is added.
  switch (status) {
    case LaunchStatus::Ready: return "";
    case LaunchStatus::ProfileExecutableMissing: return "Game files are incomplete - run an update or verify files.";
    case LaunchStatus::CustomExecutableMissing:
      return "The custom executable set in Launch options wasn't found on disk - check its path.";
    case LaunchStatus::Unavailable:
      return "No launch profile available for this platform yet - re-check for updates to refresh it, or set a "
             "custom executable under Game options > Launch options.";
  }
  return "";
}

// The status is assigned only once a path has been looked up; each earlier return leaves it as
// LaunchCheck initialises it. The fields filled up to that point are still returned.
LaunchCheck check_resolution(const fs::path& install_dir, const std::optional<ResolvedLaunch>& resolved,
                             std::string_view app_id) {
  LaunchCheck check;
  check.working_dir = install_dir;
  if (!resolved) return check;
  check.args = resolved->args;
  check.env = resolved->env;
  check.profile_id = resolved->profile_id;
  if (resolved->working_dir) {
    // A working directory that is_within refuses does not block the launch; the install folder set
    // above stays in force.
    if (auto inside = is_within(install_dir, *resolved->working_dir)) check.working_dir = std::move(*inside);
  }
  if (!resolved->executable) return check;

  const std::string& exe = *resolved->executable;
  const bool custom = resolved->custom_executable;
  auto path = custom ? path_within(install_dir, exe) : is_within(install_dir, exe);
  if (!path) {
    LOG_WARN(log_target,
             custom ? "launch blocked: custom executable escapes the install directory"
                    : "launch blocked: profile executable escapes the install directory",
             {{"app_id", app_id}, {"executable", exe}});
    return check;
  }
  // Any kind of entry passes, a folder too: starting it reports the rest.
  std::error_code ec;
  // exists() also holds for a status of unknown type, so the error code is tested as well and a
  // failed lookup counts as missing. The order matters: status() fills ec before the right side
  // reads it.
  const bool present = fs::exists(fs::status(*path, ec)) && !ec;
  if (present) {
    check.status = LaunchStatus::Ready;
  } else {
    check.status = custom ? LaunchStatus::CustomExecutableMissing : LaunchStatus::ProfileExecutableMissing;
  }
  // Set even when nothing was found there, so the caller can see which path was tried.
  check.executable = std::move(*path);
  return check;
}

}  // namespace orvane_launcher_core::game
