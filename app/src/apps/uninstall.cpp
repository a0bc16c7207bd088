/*
 * Uninstalls a game in three stages: it claims the install folder, deletes the files through
 * rt.blocking, then drops the registry entry and returns the games that remain. The lock on the
 * installed games is taken twice for short steps and is free during the deletion; the claim covers
 * that gap. A failure at any stage ends the coroutine with its text, so the entry goes only after
 * the folder was removed.
 */
#include "apps/uninstall.hpp"

#include <filesystem>

#include <fmt/format.h>

#include "install_dir/install_dir.hpp"
#include "install_dir/removal.hpp"
#include "orvane-launcher-core/game_running.hpp"
#include "runtime/runtime.hpp"
#include "shortcuts/shortcuts.hpp"
#include "state/launcher_state.hpp"

namespace orvane::apps {

namespace fs = std::filesystem;

boost::asio::awaitable<std::expected<std::vector<boundary::InstalledAppView>, std::string>> uninstall_app(
    shortcuts::Pass parts, std::string app_id) {
  runtime::Runtime& rt = parts.runtime;
  std::string name = "The game";
  {
    auto lock = parts.installed.lock();
    auto installed = co_await std::move(lock);
    // An id that is not registered keeps "The game", which then stands in the messages below.
    if (auto it = installed->installed_apps.find(app_id); it != installed->installed_apps.end())
      name = it->second.display_name;
  }
  // Held until the entry is gone, so no install starts in the folder
  // meanwhile, and refused while the game is being moved.
  auto claiming =
      install_dir::claim_install_dir(parts.installed, parts.settings, app_id, name, install_dir::Use::remove);
  auto claimed = co_await std::move(claiming);
  if (!claimed) co_return std::unexpected(std::move(claimed.error().text));
  const fs::path dir = claimed->folder;
  // Capturing by reference holds because the result is awaited here, before the locals go. The
  // running check comes first, so a running game loses no files.
  auto removing = rt.blocking([&]() -> std::expected<void, std::string> {
    if (auto free = orvane_launcher_core::game::ensure_game_not_running(dir, name); !free) return free;
    if (auto removed = install_dir::remove_game_folder(dir); !removed)
      return std::unexpected(install_dir::with_leftovers(
          dir, removed.error(),
          fmt::format("Could not remove {}: {}", install_dir::display_path(dir), removed.error().error.message())));
    return {};
  });
  if (auto removed = co_await std::move(removing); !removed) co_return std::unexpected(std::move(removed.error()));

  auto lock = parts.installed.lock();
  auto installed = co_await std::move(lock);
  if (auto unregistered = state::unregister_installed_app(*installed, app_id); !unregistered)
    co_return std::unexpected(unregistered.error().message());
  rt.spawn(shortcuts::save_state_task(parts));
  co_return state::installed_apps(*installed);
}

}  // namespace orvane::apps
