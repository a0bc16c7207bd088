/*
 * Finds the folder of a game and refuses one that must not be treated as a game's own. The folder
 * comes from the registry entry, or else from the default library and the id, and passes the
 * refusal check before it is returned.
 */
#include "update/install_dir.hpp"

#include <fmt/format.h>

#include "orvane-launcher-core/paths.hpp"
#include "orvane-launcher-core/project_delete.hpp"
#include "records/utf8.hpp"

namespace orvane::update {

namespace fs = std::filesystem;
using orvane_launcher_core::project_delete::is_same_or_inside;

// Returns the reason for refusing, or nullopt when the folder may be used. With the library at
// /games, the folders /games and / are refused, while /games/abc passes.
std::optional<std::string> install_dir_refusal(std::string_view game_id, const fs::path& dir, const fs::path& library) {
  const std::string_view trimmed = records::trim_white_space(game_id);
  if (trimmed.empty()) return std::string(empty_game_id_text);
  if (trimmed == "." || trimmed == "..") return fmt::format("\"{}\" is not a valid game id", game_id);
  // Removing such a folder would take the library (or more) with it.
  if (!dir.is_absolute() || is_same_or_inside(library, dir))
    return fmt::format("{} is not a game's own folder", dir.string());
  return std::nullopt;
}

boost::asio::awaitable<std::expected<fs::path, std::string>> install_dir_for(core::InstalledStore installed_store,
                                                                             core::SettingsStore settings_store,
                                                                             std::string app_id) {
  std::optional<fs::path> registered;
  {
    auto installed = co_await installed_store.lock();
    if (auto it = installed->installed_apps.find(app_id); it != installed->installed_apps.end())
      registered = it->second.install_dir;
  }
  // Read for a registered game too, since the refusal check compares its folder with the library.
  fs::path library;
  {
    auto settings = co_await settings_store.lock();
    library = settings->default_install_dir;
  }
  fs::path dir = registered ? *registered : orvane_launcher_core::paths::app_install_dir(library, app_id);
  if (auto refused = install_dir_refusal(app_id, dir, library)) co_return std::unexpected(std::move(*refused));
  co_return dir;
}

}  // namespace orvane::update
