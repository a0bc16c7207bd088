/*
 * Edits the list of custom games inside the settings record. Adding and updating build and check
 * the new game first; an edit then waits for the settings lock, changes the list, saves the record
 * and logs. The guard s lives to the end of the coroutine, so the lock covers those steps. A
 * refused input, an unknown id or a failed save comes back as error text, and the log line is
 * written only after a save that worked.
 */
#include "custom_games/custom_games.hpp"

#include <algorithm>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <fmt/format.h>

#include "core/settings_store.hpp"
#include "custom_games/build.hpp"
#include "custom_games/custom_id.hpp"
#include "logging/logging.hpp"
#include "records/utf8.hpp"

namespace orvane::custom_games {

namespace {

namespace stored = orvane_launcher_core::settings;

std::string exe_text(const CustomGame& game) { return records::utf8_lossy(game.executable.native()); }

}  // namespace

std::string unknown_id_text(std::string_view id) { return fmt::format("No custom game with id {}", id); }

// The result is a copy made while the guard is still alive, so later edits do not change it.
boost::asio::awaitable<std::vector<CustomGame>> list_custom_games(core::SettingsStore settings) {
  auto locking = settings.lock();
  auto s = co_await std::move(locking);
  co_return s->custom_games;
}

// The parameters are taken by value because the body starts when the awaitable is awaited,
// possibly after the caller's own variables are gone.
boost::asio::awaitable<std::expected<CustomGame, std::string>> add_custom_game(core::SettingsStore settings,
                                                                               boundary::CustomGameInput input) {
  auto game = build_custom_game(input, custom_id());
  if (!game) co_return std::unexpected(std::move(game.error()));
  auto locking = settings.lock();
  auto s = co_await std::move(locking);
  // Copied, not moved: the log line and the answer still need the game.
  s->custom_games.push_back(*game);
  if (auto saved = stored::save(*s); !saved) co_return std::unexpected(saved.error().message());
  const std::string exe = exe_text(*game);
  LOG_INFO(log_target, "custom game added", {{"id", game->id}, {"name", game->name}, {"exe", exe}});
  co_return std::move(*game);
}

boost::asio::awaitable<std::expected<CustomGame, std::string>> update_custom_game(core::SettingsStore settings,
                                                                                  std::string id,
                                                                                  boundary::CustomGameInput input) {
  // The id is copied into the new game: the search below still needs it, and the replaced entry
  // keeps it.
  auto game = build_custom_game(input, id);
  if (!game) co_return std::unexpected(std::move(game.error()));
  auto locking = settings.lock();
  auto s = co_await std::move(locking);
  auto it =
      std::find_if(s->custom_games.begin(), s->custom_games.end(), [&](const CustomGame& g) { return g.id == id; });
  if (it == s->custom_games.end()) co_return std::unexpected(unknown_id_text(id));
  *it = *game;
  if (auto saved = stored::save(*s); !saved) co_return std::unexpected(saved.error().message());
  LOG_INFO(log_target, "custom game updated", {{"id", game->id}, {"name", game->name}});
  co_return std::move(*game);
}

boost::asio::awaitable<std::expected<void, std::string>> remove_custom_game(core::SettingsStore settings,
                                                                            std::string id) {
  auto locking = settings.lock();
  auto s = co_await std::move(locking);
  // erase_if gives the number removed. With 0 the list is unchanged, so the call ends before the
  // save.
  const auto removed = std::erase_if(s->custom_games, [&](const CustomGame& g) { return g.id == id; });
  if (removed == 0) co_return std::unexpected(unknown_id_text(id));
  if (auto saved = stored::save(*s); !saved) co_return std::unexpected(saved.error().message());
  LOG_INFO(log_target, "custom game removed", {{"id", id}});
  co_return std::expected<void, std::string>{};
}

}  // namespace orvane::custom_games
