#pragma once
// Every event the page can hear, in the contract's order, with what it
// carries: the back end's declared events (boundary::Event) and the shell's
// own, each with the record its payload is written from.

#include <span>
#include <string_view>

namespace records {
class Shapes;
}

namespace orvane {

struct EventPayload {
  std::string_view event;
  void (*shape)(records::Shapes&);
};

std::span<const EventPayload> event_payloads();

}  // namespace orvane
