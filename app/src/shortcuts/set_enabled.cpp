#include "shortcuts/set_enabled.hpp"

#include <variant>

#include "core/app_state.hpp"
#include "runtime/runtime.hpp"
#include "shell/shell.hpp"
#include "shortcuts/apply.hpp"

namespace orvane::shortcuts {

namespace settings = orvane_launcher_core::settings;

boost::asio::awaitable<std::expected<void, std::string>> set_enabled(shell::Shell& app, Kind kind, bool enabled) {
  auto state = app.state<AppState>();
  if (!state) co_return std::unexpected(std::string("the launcher state is not ready"));
  auto taking = module_lock().lock();
  auto pass_guard = co_await std::move(taking);
  {
    auto locking = state->settings.lock();
    auto s = co_await std::move(locking);
    (kind == Kind::desktop ? s->desktop_shortcuts : s->start_menu_shortcuts) = enabled;
    if (enabled) {
      for (auto& [id, game] : s->game_shortcuts) {
        settings::ShortcutChoice& choice = kind == Kind::desktop ? game.desktop : game.start_menu;
        if (std::holds_alternative<settings::ShortcutDeleted>(choice)) choice = settings::ShortcutUnplaced{};
      }
    }
    const settings::Settings& record = *s;
    auto saving = state->runtime.blocking([&record] { return settings::save(record); });
    auto saved = co_await std::move(saving);
    if (!saved) co_return std::unexpected(saved.error().message());
  }
  auto applying = apply_settings(app);
  auto applied = co_await std::move(applying);
  co_return applied;
}

}  // namespace orvane::shortcuts
