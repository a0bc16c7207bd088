/*
 * Offers two ways into sync. The maintenance path works directly on the settings file, in the
 * calling thread and without locks; the start-up path goes through apply_settings on the live
 * state and holds the pass lock meanwhile.
 */
#include "shortcuts/shortcuts.hpp"

#include <algorithm>
#include <cstdio>
#include <variant>

#include "logging/logging.hpp"
#include "orvane-launcher-core/settings.hpp"
#include "runtime/async_mutex.hpp"
#include "shortcuts/folders.hpp"
#include "shortcuts/parts.hpp"
#include "shortcuts/sync.hpp"

namespace orvane::shortcuts {

namespace settings = orvane_launcher_core::settings;

std::expected<void, std::string> remove_recorded_shortcuts() {
  // Read rather than load: a maintenance run writes no default settings.
  auto read = settings::read_file(settings::settings_path());
  auto* recorded = std::get_if<settings::Settings>(&read);
  if (!recorded || recorded->game_shortcuts.empty()) return {};
  const auto before = recorded->game_shortcuts;
  // An empty game list makes sync treat each recorded game as gone, so its files that are still
  // ours are deleted and its entry is dropped.
  sync(*recorded, {});
  // Equal maps mean sync found no folder to work in, so there is nothing to save.
  if (recorded->game_shortcuts == before) return {};
  if (auto saved = settings::save(*recorded); !saved) return std::unexpected(saved.error().message());
  return {};
}

bool remove_all(const std::vector<std::string>& args) {
  if (std::find(args.begin(), args.end(), remove_flag) == args.end()) return false;
  if (auto r = remove_recorded_shortcuts(); !r)
    std::fprintf(stderr, "shortcuts: could not save their state: %s\n", r.error().c_str());
  // True even after a failed save: it tells the caller that the switch was given.
  return true;
}

boost::asio::awaitable<void> save_state_task(Pass pass) {
  auto taking = pass.parts->pass_lock.lock();
  auto pass_guard = co_await std::move(taking);
  auto applying = apply_settings(pass);
  auto applied = co_await std::move(applying);
  pass_guard.unlock();
  if (!applied) LOG_WARN(log_target, "shortcuts: could not save their state", {{"error", applied.error()}});
}

}  // namespace orvane::shortcuts
