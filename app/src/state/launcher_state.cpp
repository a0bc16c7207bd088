/*
 * Loads the registry at start-up and writes it back whole after each change. Loading trusts a
 * state.json that is present and turns to the old map in settings.json only when there is none to
 * be found. A file that does not parse is remembered by load_state, and save_state relies on that
 * to move it aside before writing. Registering and unregistering change the given state first and
 * save second, so after a failed save the change is still in memory. Nothing here takes a lock.
 */
#include "state/launcher_state.hpp"

#include <chrono>
#include <system_error>

#include "kdist-core/update/relocate.hpp"
#include "logging/logging.hpp"
#include "orvane-launcher-core/atomic_file.hpp"
#include "orvane-launcher-core/paths.hpp"
#include "orvane-launcher-core/unreadable_file.hpp"
#include "platform/read_file.hpp"

namespace orvane::state {
namespace fs = std::filesystem;
namespace core = orvane_launcher_core;

namespace {

std::expected<std::string, ErrorChain> read_whole(const fs::path& path) {
  auto bytes = platform::read_file(path);
  if (!bytes) return std::unexpected(ErrorChain("read " + path.string(), core::io_error_text(bytes.error())));
  return std::move(*bytes);
}

// Whether the metadata of what the path names (through links) can be read.
bool metadata_readable(const fs::path& path) {
  std::error_code ec;
  // The error_code overload does not throw for a file system error: a missing file, a dangling
  // link and a folder that may not be searched all give false.
  const auto st = fs::status(path, ec);
  return !ec && fs::exists(st);
}

// The map older versions kept in settings.json; nothing when there is none
// or it does not read in full.
std::map<std::string, InstalledApp> legacy_registry() {
  // Each step that fails gives an empty map without a log, so the caller cannot tell a broken
  // settings.json from one without the map. The file is only read; its old map stays in it.
  const fs::path settings = core::paths::settings_path();
  if (!metadata_readable(settings)) return {};
  auto text = read_whole(settings);
  if (!text) return {};
  auto doc = records::parse(*text);
  if (!doc) return {};
  const records::Value* apps = doc->find("installed_apps");
  if (!apps) return {};
  auto decoded = records::from_value<std::map<std::string, InstalledApp>>(*apps);
  if (!decoded) return {};
  return std::move(*decoded);
}

records::Instant now() {
  // The cast is spelled out because the tick of system_clock is up to the standard library.
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

}  // namespace

fs::path state_path() { return core::paths::default_library_dir() / "state.json"; }

std::expected<LauncherState, ErrorChain> read_state_at(const fs::path& path) {
  auto text = read_whole(path);
  if (!text) return std::unexpected(std::move(text.error()));
  auto parsed = boundary::read_state_file(*text);
  if (!parsed) return std::unexpected(ErrorChain("parse " + path.string(), parsed.error().message()));
  return std::move(*parsed);
}

LauncherState load_state() {
  const fs::path path = state_path();
  // A state.json that is there decides alone: even when it is broken, the old map is not consulted
  // and nothing is written here.
  if (metadata_readable(path)) {
    auto read = read_state_at(path);
    if (read) return std::move(*read);
    const std::string e = read.error().chain();
    const std::string shown = path.string();
    LOG_WARN(log_target, "state.json could not be parsed - falling back to empty state", {{"e", e}, {"path", shown}});
    core::unreadable_file::remember(path);
    return {};
  }

  LauncherState state;
  if (auto apps = legacy_registry(); !apps.empty()) {
    // Counted before the move below, which leaves `apps` without a dependable size.
    const std::size_t count = apps.size();
    state.installed_apps = std::move(apps);
    LOG_INFO(log_target, "migrated installed-apps registry from settings.json into state.json", {{"count", count}});
  }
  // Saved even when empty, so that the next start finds a state.json and does not migrate again;
  // otherwise a game uninstalled since would come back from settings.json. If this write fails,
  // the next start repeats the migration.
  if (auto saved = save_state(state); !saved) {
    const std::string e = saved.error().chain();
    LOG_WARN(log_target, "could not write initial state.json - using in-memory state only", {{"e", e}});
  }
  return state;
}

std::expected<void, ErrorChain> save_state(const LauncherState& state) {
  const fs::path path = state_path();
  // Serialized before any file is touched, so a failure here leaves the disk as it was.
  auto text = boundary::state_file_text(state);
  if (!text) return std::unexpected(ErrorChain("serialize json", text.error().message()));
  // An unreadable file found at start-up goes aside before it is replaced;
  // when that fails, so does the save, or its entries would be lost unseen.
  auto aside = core::unreadable_file::move_aside(path);
  if (!aside) return std::unexpected(std::move(aside.error()));
  // Holds a path only when a file was really moved; success without one is the usual case.
  if (*aside) {
    const std::string shown = path.string();
    const std::string moved_to = (*aside)->string();
    LOG_WARN(log_target, "unreadable state.json moved aside before saving", {{"path", shown}, {"moved_to", moved_to}});
  }
  auto written = core::atomic_file::write(path, *text);
  if (!written) return std::unexpected(core::atomic_file::describe(written.error()));
  return {};
}

std::expected<void, ErrorChain> register_installed_app(LauncherState& state, const std::string& app_id,
                                                       const std::string& display_name, const fs::path& install_dir,
                                                       std::optional<std::string> version) {
  // One time for both fields: a game first registered at t1 has t1 in both, and registering it
  // again at t2 changes only last_updated_at.
  const records::Instant at = now();
  // try_emplace leaves an existing entry untouched, so its installed_at and, without a new
  // version, its installed_version survive.
  auto [it, inserted] = state.installed_apps.try_emplace(app_id);
  InstalledApp& app = it->second;
  app.display_name = display_name;
  app.install_dir = install_dir;
  if (version) app.installed_version = std::move(version);
  if (inserted) app.installed_at = at;
  app.last_updated_at = at;
  if (auto saved = save_state(state); !saved)
    return std::unexpected(std::move(saved.error()).context("save state after register"));
  return {};
}

std::expected<void, ErrorChain> unregister_installed_app(LauncherState& state, const std::string& app_id) {
  state.installed_apps.erase(app_id);
  if (auto saved = save_state(state); !saved) {
    return std::unexpected(std::move(saved.error()).context("save state after unregister"));
  }
  return {};
}

std::vector<boundary::InstalledAppView> installed_apps(const LauncherState& state) {
  std::vector<boundary::InstalledAppView> out;
  out.reserve(state.installed_apps.size());
  for (const auto& [id, app] : state.installed_apps) {
    boundary::InstalledAppView view;
    view.app_id = id;
    view.display_name = app.display_name;
    view.install_dir = app.install_dir;
    view.installed_version = app.installed_version;
    view.installed_at = app.installed_at;
    view.last_updated_at = app.last_updated_at;
    view.exists = metadata_readable(app.install_dir);
    if (view.exists) {
      // When the size cannot be read, the view keeps its default size_bytes and is still listed.
      if (auto size = kdist_core::update::dir_size(app.install_dir)) view.size_bytes = *size;
    }
    out.push_back(std::move(view));
  }
  return out;
}

}  // namespace orvane::state
