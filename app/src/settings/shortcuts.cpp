/*
 * Switches shortcuts and the SteamVR entry, answering with a fresh settings view or an error text.
 * The shortcut switches share one coroutine that differs by kind and leaves the setting and files
 * to the shortcuts module. The SteamVR switch saves its setting here first, then registers on the
 * calling thread.
 */
#include "settings/shortcuts.hpp"

#include <exception>

#include "settings/settings_view.hpp"
#include "shortcuts/set_enabled.hpp"
#include "steamvr/parts.hpp"
#include "steamvr/registration.hpp"

namespace orvane::settings {

namespace {

// No settings lock is held around either step: current_view takes its own once the switch has been
// applied.
boost::asio::awaitable<shell::CommandReply> apply_shortcut_settings(SettingsParts parts, shortcuts::Pass pass,
                                                                    shortcuts::Kind kind, bool enabled) {
  auto applying = shortcuts::set_enabled(std::move(pass), kind, enabled);
  auto applied = co_await std::move(applying);
  if (!applied) co_return shell::CommandReply::error_text(applied.error());
  auto viewing = current_view(parts);
  co_return co_await std::move(viewing);
}

}  // namespace

boost::asio::awaitable<shell::CommandReply> set_desktop_shortcuts(SettingsParts parts, shortcuts::Pass pass,
                                                                  bool enabled) {
  return apply_shortcut_settings(parts, std::move(pass), shortcuts::Kind::desktop, enabled);
}

boost::asio::awaitable<shell::CommandReply> set_start_menu_shortcuts(SettingsParts parts, shortcuts::Pass pass,
                                                                     bool enabled) {
  return apply_shortcut_settings(parts, std::move(pass), shortcuts::Kind::start_menu, enabled);
}

std::optional<shell::CommandReply> set_steamvr_library(SettingsParts parts, steamvr::SteamVrParts& steamvr,
                                                       bool enabled) {
  {
    // This scope drops the settings lock before the registration runs and before
    // current_view_blocking takes the same lock again. A failed save returns here, so nothing is
    // registered.
    auto s = parts.settings.lock_blocking();
    s->steamvr_library = enabled;
    if (auto saved = save_settings(*s); !saved) return shell::CommandReply::error_text(saved.error());
  }
  // The registration logs its own outcome; only a job that breaks reaches the page.
  try {
    (void)steamvr::register_with_steamvr(steamvr, enabled);
  } catch (const std::exception& e) {
    // The setting is already saved by now and stays so.
    return shell::CommandReply::error_text(std::string(e.what()));
  }
  return current_view_blocking(parts);
}

}  // namespace orvane::settings
