/*
 * Coroutines that read or change the launcher's settings and answer with a reply. The
 * notification, pause and bandwidth changes hand a small edit to change_and_view and answer with
 * its view. The profile and branch choices share select, which locks, writes and saves by itself
 * and answers with the stored text. The log level is saved from within the logger's reload. An
 * empty choice or a cap that is too small is refused before the settings are locked.
 */
#include "settings/basic.hpp"

#include <map>
#include <utility>

#include "logging/logging.hpp"
#include "records/utf8.hpp"
#include "settings/settings_view.hpp"

namespace orvane::settings {

namespace {

using SettingsAccess = runtime::Locked<orvane_launcher_core::settings::Settings>::Access;

// set_selected_profile and set_selected_branch: the trimmed value stored
// under the app id as given, and answered as text.
boost::asio::awaitable<shell::CommandReply> select(core::SettingsStore settings,
                                                   std::map<std::string, std::string> Settings::* map,
                                                   std::string app_id, std::string value, std::string empty) {
  // " beta " is stored as "beta", and a value of blanks alone is refused with the caller's text.
  // The app id is not trimmed, so it must already be the exact key.
  const std::string trimmed(records::trim_white_space(value));
  if (trimmed.empty()) co_return shell::CommandReply::error_text(std::move(empty));
  auto locking = settings.lock();
  // The lock is held from here past the save, so no other holder can change the settings between
  // the write and the file.
  auto s = co_await std::move(locking);
  ((*s).*map)[std::move(app_id)] = trimmed;
  if (auto saved = save_settings(*s); !saved) co_return shell::CommandReply::error_text(saved.error());
  co_return record_reply(trimmed);
}

}  // namespace

Reply get_settings(SettingsParts parts) {
  auto viewing = current_view(parts);
  co_return co_await std::move(viewing);
}

Reply set_notification_settings(SettingsParts parts, bool update_available, bool download_complete) {
  // The edit refers to this coroutine's parameters, which live in its frame until the awaited
  // change is done.
  auto changing = change_and_view(parts, [&](Settings& s) {
    s.notifications.update_available = update_available;
    s.notifications.download_complete = download_complete;
  });
  co_return co_await std::move(changing);
}

Reply set_pause_during_gameplay(SettingsParts parts, bool enabled) {
  auto changing = change_and_view(parts, [&](Settings& s) { s.pause_during_gameplay = enabled; });
  co_return co_await std::move(changing);
}

Reply set_bandwidth_cap(SettingsParts parts, core::InstallControl installs, std::optional<std::uint64_t> cap) {
  // 16383 is refused and 16384 passes. Zero is refused too: no limit is asked for by leaving the
  // cap empty.
  if (cap && *cap < min_bandwidth_cap) co_return shell::CommandReply::error_text(std::string(bandwidth_cap_text));
  auto changing = change_and_view(
      parts, [&](Settings& s) { s.bandwidth_cap_bytes_per_sec = cap; }, [&] { installs.limiter()->set_limit(cap); });
  co_return co_await std::move(changing);
}

Reply set_log_level(SettingsParts parts, logging::LogReload reload, std::string level) {
  const std::string requested(records::trim_white_space(level));
  // The reload comes first and takes no lock; the save callback takes the
  // settings lock, which then stays held for the view.
  std::optional<SettingsAccess> held;
  // Starts as an error because a default-made expected would hold an empty text and count as
  // success.
  std::expected<std::string, std::string> applied = std::unexpected(std::string());
  // Locking and saving block their thread, so they run on the pool. The job writes to locals of
  // this frame, which are read after it has been awaited.
  auto job = on_blocking_pool(parts, [&] {
    applied = logging::set_log_level(
        reload, requested,
        [&](const std::string& word) -> std::expected<void, std::string> {
          held.emplace(parts.settings.lock_blocking());
          (*held)->log_level = word;
          return save_settings(**held);
        },
        log_target);
  });
  auto ran = co_await std::move(job);
  // Two separate failures: the job could not be run, or it ran and the level was not applied.
  if (!ran) co_return shell::CommandReply::error_text(ran.error());
  if (!applied) co_return shell::CommandReply::error_text(applied.error());
  // Relies on the save callback having filled `held`: a successful reload must have called it.
  auto viewing = view_reply(parts, **held);
  co_return co_await std::move(viewing);
}

Reply set_selected_profile(core::SettingsStore settings, std::string app_id, std::string profile_id) {
  // The member pointer picks the map to write. select takes its texts by value, so they live in
  // its own frame once it is awaited.
  auto selecting = select(std::move(settings), &Settings::selected_profiles, std::move(app_id), std::move(profile_id),
                          std::string(empty_profile_text));
  co_return co_await std::move(selecting);
}

Reply get_selected_profile(core::SettingsStore settings, std::string app_id) {
  auto locking = settings.lock();
  auto s = co_await std::move(locking);
  co_return record_reply(s->selected_profile(app_id));
}

Reply set_selected_branch(core::SettingsStore settings, std::string app_id, std::string branch) {
  auto selecting = select(std::move(settings), &Settings::selected_branches, std::move(app_id), std::move(branch),
                          std::string(empty_branch_text));
  co_return co_await std::move(selecting);
}

Reply get_selected_branch(core::SettingsStore settings, std::string fallback, std::string app_id) {
  auto locking = settings.lock();
  auto s = co_await std::move(locking);
  co_return record_reply(s->selected_branch(app_id, fallback));
}

Reply list_apps(SettingsParts parts) {
  auto locking = parts.installed.lock();
  auto installed = co_await std::move(locking);
  std::vector<boundary::InstalledAppView> apps;
  // The job reads the registry by reference, so `installed` keeps its lock until the walk has been
  // awaited.
  auto walking = on_blocking_pool(parts, [&] { apps = state::installed_apps(*installed); });
  auto walked = co_await std::move(walking);
  if (!walked) co_return shell::CommandReply::error_text(walked.error());
  co_return record_reply(apps);
}

}  // namespace orvane::settings
