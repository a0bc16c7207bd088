#include "install_dir/install_dir.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "orvane-launcher-core/paths.hpp"
#include "orvane-launcher-core/project_delete.hpp"
#include "records/utf8.hpp"

namespace orvane::install_dir {

namespace fs = std::filesystem;
using orvane_launcher_core::project_delete::is_same_or_inside;

std::optional<std::string> install_dir_refusal(std::string_view game_id, const fs::path& dir, const fs::path& library) {
  const std::string_view trimmed = records::trim_white_space(game_id);
  if (trimmed.empty()) return std::string(empty_game_id_text);
  if (trimmed == "." || trimmed == "..") return fmt::format("\"{}\" is not a valid game id", game_id);
  // Removing such a folder would take the library (or more) with it.
  if (!dir.is_absolute() || is_same_or_inside(library, dir))
    return fmt::format("{} is not a game's own folder", dir.string());
  return std::nullopt;
}

fs::path unregistered_install_dir(const fs::path& library, std::string_view app_id,
                                  const std::vector<fs::path>& taken) {
  fs::path named = orvane_launcher_core::paths::app_install_dir(library, app_id);
  auto holds_a_game = [&](const fs::path& dir) {
    return std::any_of(taken.begin(), taken.end(), [&](const fs::path& t) { return is_same_or_inside(t, dir); });
  };
  if (!holds_a_game(named)) return named;
  // Each taken folder lies in at most one of these siblings, so this ends
  // by the suffix one more than there are taken folders.
  for (std::size_t n = 2;; ++n) {
    fs::path candidate = named;
    candidate += fmt::format("-{}", n);
    if (!holds_a_game(candidate)) return candidate;
  }
}

std::vector<fs::path> other_games_folders(const boundary::LauncherState& installed, std::string_view app_id) {
  std::vector<fs::path> out;
  for (const auto& [id, app] : installed.installed_apps)
    if (id != app_id) out.push_back(app.install_dir);
  return out;
}

boost::asio::awaitable<std::expected<fs::path, std::string>> install_dir_for(core::InstalledStore installed_store,
                                                                             core::SettingsStore settings_store,
                                                                             std::string app_id) {
  std::optional<fs::path> registered;
  std::vector<fs::path> taken;
  {
    auto installed = co_await installed_store.lock();
    if (auto it = installed->installed_apps.find(app_id); it != installed->installed_apps.end()) {
      registered = it->second.install_dir;
    } else {
      taken = other_games_folders(*installed, app_id);
    }
  }
  fs::path library;
  {
    auto settings = co_await settings_store.lock();
    library = settings->default_install_dir;
  }
  fs::path dir = registered ? *registered : unregistered_install_dir(library, app_id, taken);
  if (auto refused = install_dir_refusal(app_id, dir, library)) co_return std::unexpected(std::move(*refused));
  co_return dir;
}

}  // namespace orvane::install_dir
