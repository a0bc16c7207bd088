#include "shortcuts/set_enabled.hpp"

#include <variant>

#include "app_state.hpp"
#include "shell/shell.hpp"

namespace orvane::shortcuts {

namespace settings = orvane_launcher_core::settings;

boost::asio::awaitable<std::expected<void, std::string>> set_enabled(shell::Shell& app, Kind kind, bool enabled) {
  auto state = app.state<AppState>();
  if (!state) co_return std::unexpected(std::string("the launcher state is not ready"));
  auto locking = state->settings->lock();
  auto s = co_await std::move(locking);
  (kind == Kind::desktop ? s->desktop_shortcuts : s->start_menu_shortcuts) = enabled;
  if (enabled) {
    for (auto& [id, game] : s->game_shortcuts) {
      settings::ShortcutChoice& choice = kind == Kind::desktop ? game.desktop : game.start_menu;
      if (std::holds_alternative<settings::ShortcutDeleted>(choice)) choice = settings::ShortcutUnplaced{};
    }
  }
  if (auto saved = settings::save(*s); !saved) co_return std::unexpected(saved.error().message());
  co_return std::expected<void, std::string>{};
}

}  // namespace orvane::shortcuts
