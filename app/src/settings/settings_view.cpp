/*
 * Builds the settings snapshot and runs a settings change from lock to reply. Data flows from the
 * two stores through settings_view into a record reply. The settings lock is taken first and the
 * installed-apps lock second, and both are held while the view is built, so the reply shows one
 * consistent state. The coroutine versions move the folder walk to the blocking pool; the blocking
 * ones do it on the calling thread.
 */
#include "settings/settings_view.hpp"

#include <exception>
#include <system_error>
#include <utility>

#include "core/command.hpp"
#include "kdist-core/update/relocate.hpp"
#include "records/utf8.hpp"
#include "runtime/runtime.hpp"

namespace orvane::settings {

namespace {

namespace fs = std::filesystem;
namespace settings = orvane_launcher_core::settings;

}  // namespace

std::string path_text(const fs::path& path) { return records::utf8_lossy(path.native()); }

// A missing folder and a failed status check both give no size, so the view can tell an unknown
// size from a measured zero.
std::optional<std::uint64_t> ugc_cache_size(const fs::path& folder) {
  std::error_code ec;
  const auto seen = fs::status(folder, ec);
  if (ec || !fs::exists(seen)) return std::nullopt;
  auto size = kdist_core::update::dir_size(folder);
  if (!size) return std::nullopt;
  return *size;
}

boundary::SettingsView settings_view(const Settings& s, const state::LauncherState& installed) {
  boundary::SettingsView view;
  view.default_install_dir = path_text(s.default_install_dir);
  view.installed_apps = state::installed_apps(installed);
  view.settings_file_path = path_text(settings::settings_path());
  view.log_dir = path_text(settings::log_dir());
  view.ugc_cache_dir = path_text(s.ugc_cache_dir);
  view.ugc_cache_size_bytes = ugc_cache_size(s.ugc_cache_dir);
  view.bandwidth_cap_bytes_per_sec = s.bandwidth_cap_bytes_per_sec;
  view.pause_during_gameplay = s.pause_during_gameplay;
  view.steamvr_library = s.steamvr_library;
  view.desktop_shortcuts = s.desktop_shortcuts;
  view.start_menu_shortcuts = s.start_menu_shortcuts;
  view.notifications = s.notifications;
  view.log_level = s.log_level;
  view.dev_mode = s.dev_mode;
  view.dev_api_base_url = s.dev_api_base_url;
  return view;
}

std::expected<void, std::string> save_settings(const Settings& s) {
  if (auto saved = settings::save(s); !saved) return std::unexpected(saved.error().message());
  return {};
}

// Takes the settings as its own copy while the caller's guard still keeps the lock. The installed
// guard lives in this coroutine until the reply is made, so the installed apps are read under
// lock.
boost::asio::awaitable<shell::CommandReply> view_reply(SettingsParts parts, Settings locked) {
  auto locking = parts.installed.lock();
  auto installed = co_await std::move(locking);
  boundary::SettingsView view;
  // The lambda refers to locals of this coroutine, which is sound because the job is awaited
  // before they end. The view is read only after success is checked, since a throw leaves it
  // empty.
  auto building = on_blocking_pool(parts, [&] { view = settings_view(locked, *installed); });
  auto built = co_await std::move(building);
  if (!built) co_return shell::CommandReply::error_text(built.error());
  co_return record_reply(view);
}

shell::CommandReply view_reply_blocking(SettingsParts parts, const Settings& locked) {
  auto installed = parts.installed.lock_blocking();
  return record_reply(settings_view(locked, *installed));
}

boost::asio::awaitable<shell::CommandReply> current_view(SettingsParts parts) {
  auto locking = parts.settings.lock();
  auto s = co_await std::move(locking);
  auto viewing = view_reply(parts, *s);
  co_return co_await std::move(viewing);
}

shell::CommandReply current_view_blocking(SettingsParts parts) {
  auto s = parts.settings.lock_blocking();
  return view_reply_blocking(parts, *s);
}

// The guard outlives after_save and the view, so the reply shows this change and no later one. A
// failed save returns before after_save runs.
boost::asio::awaitable<shell::CommandReply> change_and_view(SettingsParts parts, std::function<void(Settings&)> change,
                                                            std::function<void()> after_save) {
  auto locking = parts.settings.lock();
  auto s = co_await std::move(locking);
  change(*s);
  if (auto saved = save_settings(*s); !saved) co_return shell::CommandReply::error_text(saved.error());
  if (after_save) after_save();
  auto viewing = view_reply(parts, *s);
  co_return co_await std::move(viewing);
}

boost::asio::awaitable<std::expected<void, std::string>> on_blocking_pool(SettingsParts parts,
                                                                          std::function<void()> work) {
  // The job borrows work from this coroutine's frame, which stays alive until the await below
  // ends.
  auto job = parts.runtime.blocking([&work]() -> std::expected<void, std::string> {
    try {
      work();
      return {};
    } catch (const std::exception& e) {
      return std::unexpected(std::string(e.what()));
    } catch (...) {
      return std::unexpected(std::string("the blocking job failed"));
    }
  });
  co_return co_await std::move(job);
}

}  // namespace orvane::settings
