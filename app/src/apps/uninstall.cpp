#include "apps/uninstall.hpp"

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "install_dir/install_dir.hpp"
#include "kdist-core/update/file_ops.hpp"
#include "orvane-launcher-core/protected_folders.hpp"
#include "runtime/runtime.hpp"
#include "shortcuts/shortcuts.hpp"
#include "state/launcher_state.hpp"
#include "update/install_task.hpp"

namespace orvane::apps {

namespace fs = std::filesystem;
namespace protected_folders = orvane_launcher_core::protected_folders;

boost::asio::awaitable<std::expected<std::vector<boundary::InstalledAppView>, std::string>> uninstall_app(
    shortcuts::Pass parts, std::string app_id) {
  runtime::Runtime& rt = parts.runtime;
  auto locating = install_dir::install_dir_for(parts.installed, parts.settings, app_id);
  auto located = co_await std::move(locating);
  if (!located) co_return std::unexpected(std::move(located.error()));
  const fs::path dir = std::move(*located);
  std::string name = "The game";
  {
    auto lock = parts.installed.lock();
    auto installed = co_await std::move(lock);
    if (auto it = installed->installed_apps.find(app_id); it != installed->installed_apps.end())
      name = it->second.display_name;
  }
  auto removing = rt.blocking([&]() -> std::expected<void, std::string> {
    if (auto free = update::ensure_game_not_running(dir, name); !free) return free;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(dir, ec))) return {};
    if (protected_folders::holds_protected_folder(dir))
      return std::unexpected(fmt::format("Could not remove {}: {}", dir.string(), protected_folders::refusal_text));
    if (auto removed = kdist_core::update::remove_install_dir(dir); !removed)
      return std::unexpected(fmt::format("Could not remove {}: {}", dir.string(), removed.error().message()));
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
