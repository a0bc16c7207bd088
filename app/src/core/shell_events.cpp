#include "core/shell_events.hpp"

#include "shell/main_window.hpp"
#include "shell/shell.hpp"

namespace orvane::core {

// The sink wrote the text with the record writer: the shell forwards it as it is.
void ShellEvents::send(std::string_view event, std::string payload_json) {
  app_.emit(event, shell::JsonText::written(std::move(payload_json)));
}

void ShellEvents::send_to(std::string_view window, std::string_view event, std::string payload_json) {
  app_.emit_to(window, event, shell::JsonText::written(std::move(payload_json)));
}

void ShellEvents::notify(std::string title, std::optional<std::string> body) {
  app_.notify(std::move(title), std::move(body));
}

void ShellEvents::show_main_window() { shell::show_main_window(app_); }

void ShellEvents::raise_main_window() {
  shell::show_main_window(app_);
  app_.set_window_keep_above(shell::kMainWindow, true);
  app_.set_window_keep_above(shell::kMainWindow, false);
}

}  // namespace orvane::core
