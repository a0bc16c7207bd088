/*
 * Records the user's choice first and touches the shortcut files second. The pass lock is held
 * until the coroutine ends, so no other pass runs between the two steps, while the settings lock
 * covers only the change and its save.
 */
#include "shortcuts/set_enabled.hpp"

#include <variant>

#include "runtime/runtime.hpp"
#include "shortcuts/parts.hpp"

namespace orvane::shortcuts {

namespace settings = orvane_launcher_core::settings;

boost::asio::awaitable<std::expected<void, std::string>> set_enabled(Pass pass, Kind kind, bool enabled) {
  auto taking = pass.parts->pass_lock.lock();
  auto pass_guard = co_await std::move(taking);
  {
    // This block must end before apply_settings runs, since that takes the settings lock itself.
    auto locking = pass.settings.lock();
    auto s = co_await std::move(locking);
    (kind == Kind::desktop ? s->desktop_shortcuts : s->start_menu_shortcuts) = enabled;
    if (enabled) {
      for (auto& [id, game] : s->game_shortcuts) {
        settings::ShortcutChoice& choice = kind == Kind::desktop ? game.desktop : game.start_menu;
        // A pass skips deleted shortcuts, so without this reset switching on would not bring them
        // back.
        if (std::holds_alternative<settings::ShortcutDeleted>(choice)) choice = settings::ShortcutUnplaced{};
      }
    }
    const settings::Settings& record = *s;
    auto saving = pass.runtime.blocking([&record] { return settings::save(record); });
    auto saved = co_await std::move(saving);
    if (!saved) co_return std::unexpected(saved.error().message());
  }
  auto applying = apply_settings(pass);
  auto applied = co_await std::move(applying);
  co_return applied;
}

}  // namespace orvane::shortcuts
