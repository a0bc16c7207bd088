/*
 * Runs sync on a snapshot, so its slow file work holds neither the settings lock nor the
 * installed-games lock. Two short holds gather the input, the blocking pool does the work, and a
 * third hold stores the result and saves it. A failed job or a pass that changed nothing leaves
 * before that third hold.
 */
#include "shortcuts/apply.hpp"

#include <exception>
#include <vector>

#include "runtime/runtime.hpp"
#include "shortcuts/sync.hpp"

namespace orvane::shortcuts {

namespace settings = orvane_launcher_core::settings;

boost::asio::awaitable<std::expected<void, std::string>> apply_settings(Pass pass) {
  settings::Settings copy;
  {
    auto locking = pass.settings.lock();
    auto live = co_await std::move(locking);
    copy = *live;
  }
  std::vector<Game> games;
  {
    auto locking = pass.installed.lock();
    auto installed = co_await std::move(locking);
    for (const auto& [id, entry] : installed->installed_apps)
      games.push_back({id, entry.display_name, entry.install_dir});
  }

  const auto before = copy.game_shortcuts;
  std::string failure;
  try {
    // The job refers to this coroutine's locals, which stay alive because the coroutine waits here
    // for it to end.
    auto syncing = pass.runtime.blocking([&copy, &games] { sync(copy, games); });
    co_await std::move(syncing);
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "the shortcut pass failed";
  }
  if (!failure.empty()) co_return std::unexpected(std::move(failure));
  if (copy.game_shortcuts == before) co_return std::expected<void, std::string>{};

  auto locking = pass.settings.lock();
  auto live = co_await std::move(locking);
  // Only this map is moved in, so another setting changed during the pass survives.
  live->game_shortcuts = std::move(copy.game_shortcuts);
  const settings::Settings& record = *live;
  auto saving = pass.runtime.blocking([&record] { return settings::save(record); });
  auto saved = co_await std::move(saving);
  if (!saved) co_return std::unexpected(saved.error().message());
  co_return std::expected<void, std::string>{};
}

}  // namespace orvane::shortcuts
