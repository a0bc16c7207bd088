#pragma once
// An event the back end sends to the page: its name and the record its
// payload is written from, declared once beside that record. Senders pass
// the record (core::EventSink::emit checks the pairing when it compiles) and
// the build lists each declaration in the page's command contract
// (app/src/event_payloads.cpp), which the page's tests check its
// subscriptions against.

#include <string>
#include <string_view>

namespace boundary {

// Events whose payload is null.
struct NoPayload {};

template <class Payload>
struct Event {
  std::string_view name;
  // No conversion to a name: what takes an Event sends its record, and the
  // shell's raw emit needs `.name` spelled out, which the event check refuses.
  friend constexpr bool operator==(const Event& event, std::string_view other) { return event.name == other; }
};

inline constexpr Event<NoPayload> peers_changed_event{"peers-changed"};
// The call id as a JSON string.
inline constexpr Event<std::string> call_link_event{"call-link"};
inline constexpr Event<NoPayload> kpm_refreshed_event{"kpm-refreshed"};

namespace accelerator {
inline constexpr Event<NoPayload> changed_event{"accelerator-changed"};
}  // namespace accelerator

}  // namespace boundary
