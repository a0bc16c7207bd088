#include "settings/basic.hpp"

#include <map>
#include <utility>

#include "core/app_state.hpp"
#include "settings/settings_view.hpp"
#include "logging/logging.hpp"
#include "records/utf8.hpp"

namespace orvane::settings {

namespace {

using SettingsAccess = core::SettingsStore::Access;

// set_selected_profile and set_selected_branch: the trimmed value stored
// under the app id as given, and answered as text.
boost::asio::awaitable<shell::CommandReply> select(core::SettingsStore settings, std::map<std::string, std::string> Settings::*map,
                                                   std::string app_id, std::string value, std::string empty) {
  const std::string trimmed(records::trim_white_space(value));
  if (trimmed.empty()) co_return shell::CommandReply::error_text(std::move(empty));
  auto locking = settings.lock();
  auto s = co_await std::move(locking);
  ((*s).*map)[std::move(app_id)] = trimmed;
  if (auto saved = save_settings(*s); !saved) co_return shell::CommandReply::error_text(saved.error());
  co_return record_reply(trimmed);
}

}  // namespace

Reply get_settings(Call& call) {
  auto viewing = current_view(view_parts(call));
  co_return co_await std::move(viewing);
}

Reply set_notification_settings(Call& call) {
  const bool update_available = call.get<bool>("updateAvailable");
  const bool download_complete = call.get<bool>("downloadComplete");
  auto changing = change_and_view(view_parts(call), [&](Settings& s) {
    s.notifications.update_available = update_available;
    s.notifications.download_complete = download_complete;
  });
  co_return co_await std::move(changing);
}

Reply set_pause_during_gameplay(Call& call) {
  const bool enabled = call.get<bool>("enabled");
  auto changing = change_and_view(view_parts(call), [&](Settings& s) { s.pause_during_gameplay = enabled; });
  co_return co_await std::move(changing);
}

Reply set_bandwidth_cap(Call& call) {
  const auto cap = call.get<std::optional<std::uint64_t>>("bytesPerSec");
  if (cap && *cap < min_bandwidth_cap) co_return shell::CommandReply::error_text(std::string(bandwidth_cap_text));
  AppState& state = *call.state;
  auto changing = change_and_view(
      view_parts(call), [&](Settings& s) { s.bandwidth_cap_bytes_per_sec = cap; },
      [&] {
        state.installs.limiter()->set_limit(cap);
      });
  co_return co_await std::move(changing);
}

Reply set_log_level(Call& call) {
  AppState& state = *call.state;
  const std::string level = call.get<std::string>("level");
  const std::string requested(records::trim_white_space(level));
  // The reload comes first and takes no lock; the save callback takes the
  // settings lock, which then stays held for the view.
  std::optional<SettingsAccess> held;
  std::expected<std::string, std::string> applied = std::unexpected(std::string());
  auto job = on_blocking_pool(view_parts(call), [&] {
    applied = logging::set_log_level(
        state.log_reload, requested,
        [&](const std::string& word) -> std::expected<void, std::string> {
          held.emplace(state.settings.lock_blocking());
          (*held)->log_level = word;
          return save_settings(**held);
        },
        log_target);
  });
  auto ran = co_await std::move(job);
  if (!ran) co_return shell::CommandReply::error_text(ran.error());
  if (!applied) co_return shell::CommandReply::error_text(applied.error());
  auto viewing = view_reply(view_parts(call), **held);
  co_return co_await std::move(viewing);
}

Reply set_selected_profile(Call& call) {
  auto selecting = select(call.state->settings, &Settings::selected_profiles, call.get<std::string>("appId"),
                          call.get<std::string>("profileId"), std::string(empty_profile_text));
  co_return co_await std::move(selecting);
}

Reply get_selected_profile(Call& call) {
  const std::string app_id = call.get<std::string>("appId");
  auto locking = call.state->settings.lock();
  auto s = co_await std::move(locking);
  co_return record_reply(s->selected_profile(app_id));
}

Reply set_selected_branch(Call& call) {
  auto selecting = select(call.state->settings, &Settings::selected_branches, call.get<std::string>("appId"),
                          call.get<std::string>("branch"), std::string(empty_branch_text));
  co_return co_await std::move(selecting);
}

Reply get_selected_branch(Call& call) {
  AppState& state = *call.state;
  const std::string app_id = call.get<std::string>("appId");
  const std::string fallback = state.config->content.branch;
  auto locking = state.settings.lock();
  auto s = co_await std::move(locking);
  co_return record_reply(s->selected_branch(app_id, fallback));
}

Reply list_apps(Call& call) {
  AppState& state = *call.state;
  auto locking = state.installed.lock();
  auto installed = co_await std::move(locking);
  std::vector<boundary::InstalledAppView> apps;
  auto walking = on_blocking_pool(view_parts(call), [&] { apps = state::installed_apps(*installed); });
  auto walked = co_await std::move(walking);
  if (!walked) co_return shell::CommandReply::error_text(walked.error());
  co_return record_reply(apps);
}

}  // namespace orvane::settings
