#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/shell.hpp"

namespace shell {

struct GtkShellHooks {
  // Runs on the event loop when the main window's page has finished loading.
  std::function<void()> page_loaded;
  // Runs on the event loop for each web notification the page shows, before
  // it goes to the desktop.
  std::function<void(const std::string& title, const std::optional<std::string>& body)> notification_shown;
};

// The desktop shell: GTK 3 windows with WebKitGTK pages served from the
// context's asset table, an AppIndicator tray and libnotify notices. Fails
// when no display can be opened. Create it on the thread that will run it.
std::expected<std::unique_ptr<Shell>, std::string> create_gtk_shell(AppContext context,
                                                                    std::vector<std::string> process_args,
                                                                    GtkShellHooks hooks = {});

// The URI scheme and host the pages are served from.
inline constexpr std::string_view kAssetScheme = "orvane";
inline constexpr std::string_view kAssetOrigin = "orvane://localhost";

// Runs `expression` in the page of the window `label` and hands `done` the
// JSON text of its value (a promise is awaited), or the error. For tests
// that look at the page in the real engine; called on the event loop.
void evaluate_in_page(Shell& shell, std::string_view label, std::string expression,
                      std::function<void(std::expected<std::string, std::string>)> done);

// Writes a PNG of the whole screen (for looking at the window under Xvfb).
std::expected<void, std::string> save_screen_png(const std::string& path);

}  // namespace shell
