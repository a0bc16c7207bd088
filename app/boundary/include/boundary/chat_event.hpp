#pragma once
// The payload of `chat-event`: one realtime event object of the chat
// service's stream, forwarded with the content the service sent (written as
// a generic value, so its members come in ascending key order). The contract
// describes it as a union by `kind`: for each kind whose fields the page
// reads, those fields, every other member kept; then any other kind.
//
//   (void)events.emit(boundary::chat_event_event, boundary::ChatEvent{object});

#include <string>

#include "boundary/events.hpp"
#include "records/records.hpp"

namespace boundary {

struct ChatEvent {
  records::Value value;  // an object
  friend bool operator==(const ChatEvent&, const ChatEvent&) = default;
};

inline constexpr Event<ChatEvent> chat_event_event{"chat-event"};

// ChatEvent's description in the contract.
void describe_chat_event(records::Shapes& s);

}  // namespace boundary

namespace records {

template <>
struct Codec<boundary::ChatEvent> {
  static bool read(Reader& r, boundary::ChatEvent& out) { return Codec<Value>::read(r, out.value); }
  static void write(Writer& w, const boundary::ChatEvent& v) { Codec<Value>::write(w, v.value); }
  static void debug(std::string& out, const boundary::ChatEvent& v) { Codec<Value>::debug(out, v.value); }
  static void shape(Shapes& s) { boundary::describe_chat_event(s); }
};

}  // namespace records
