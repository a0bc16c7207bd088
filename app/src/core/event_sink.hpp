#pragma once
// Where the back end tells the user and the page something: events to every
// listener or to one window, desktop notifications, and the main window.

#include <optional>
#include <string>
#include <string_view>

namespace orvane::core {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Payloads are JSON text. Callable from any thread.
  virtual void emit(std::string_view event, std::string payload_json = "null") = 0;
  virtual void emit_to(std::string_view window, std::string_view event, std::string payload_json = "null") = 0;
  virtual void notify(std::string title, std::optional<std::string> body) = 0;
  virtual void show_main_window() = 0;
  // Shows the main window and raises it above the other programs' windows
  // once, without keeping it there: for a prompt the user must see.
  virtual void raise_main_window() = 0;
};

}  // namespace orvane::core
