#pragma once
// What each event the page can hear carries, for the page's contract: the
// back end's events and the shell's own, each with the record its payload is
// written from.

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
