#pragma once
// Where the back end tells the user and the page something: events to every
// listener or to one window, desktop notifications, and the main window.
//
// An event goes out only as its declared record (boundary::Event): the sink
// writes the payload, so no sender hands over JSON text of its own.
//
//   events.emit(boundary::update_progress_event, progress);
//   events.emit(boundary::peers_changed_event);   // a NoPayload event: null

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "boundary/events.hpp"
#include "records/records.hpp"

namespace orvane::core {

class EventSink {
 public:
  using Sent = std::expected<void, records::Error>;

  virtual ~EventSink() = default;
  EventSink() = default;
  EventSink(const EventSink&) = delete;
  EventSink& operator=(const EventSink&) = delete;

  // Callable from any thread. Fails, sending nothing, when the record
  // cannot be written.
  template <class P>
  Sent emit(const boundary::Event<P>& event, const std::type_identity_t<P>& payload) {
    auto text = records::to_text(payload);
    if (!text) return std::unexpected(std::move(text.error()));
    send(event.name, std::move(*text));
    return {};
  }
  void emit(const boundary::Event<boundary::NoPayload>& event) { send(event.name, "null"); }
  template <class P>
  Sent emit_to(std::string_view window, const boundary::Event<P>& event, const std::type_identity_t<P>& payload) {
    auto text = records::to_text(payload);
    if (!text) return std::unexpected(std::move(text.error()));
    send_to(window, event.name, std::move(*text));
    return {};
  }
  void emit_to(std::string_view window, const boundary::Event<boundary::NoPayload>& event) {
    send_to(window, event.name, "null");
  }

  virtual void notify(std::string title, std::optional<std::string> body) = 0;
  virtual void show_main_window() = 0;
  // Shows the main window and raises it above the other programs' windows
  // once, without keeping it there: for a prompt the user must see.
  virtual void raise_main_window() = 0;

 protected:
  // The written payload: JSON text. `send_to` reaches one window's listeners.
  virtual void send(std::string_view event, std::string payload_json) = 0;
  virtual void send_to(std::string_view window, std::string_view event, std::string payload_json) = 0;
};

}  // namespace orvane::core
