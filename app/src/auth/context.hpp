#pragma once
// What the session code reaches: the session, the service endpoints, where
// the page hears of changes, and the runtime with its clock and the hardware
// identifiers. Copies share the parts; a task keeps its own copy.

#include <utility>

#include "core/handles.hpp"

namespace orvane::core {
class EventSink;
}
namespace runtime {
class Runtime;
class Clock;
}  // namespace runtime
namespace orvane_launcher_core::hardware {
class HardwareIdCache;
}
namespace orvane {
struct AppState;
}

namespace orvane::auth {

struct AuthContext {
  AuthContext(orvane::core::SessionStore session, orvane::core::ApiEndpoints endpoints, orvane::core::EventSink& events,
              runtime::Runtime& runtime, runtime::Clock& clock,
              orvane_launcher_core::hardware::HardwareIdCache& hardware)
      : session(std::move(session)),
        endpoints(std::move(endpoints)),
        events(events),
        runtime(runtime),
        clock(clock),
        hardware(hardware) {}
  // Code that holds the whole shared state hands it on as it is.
  AuthContext(const AppState& state);  // NOLINT(google-explicit-constructor)

  orvane::core::SessionStore session;
  orvane::core::ApiEndpoints endpoints;
  orvane::core::EventSink& events;
  runtime::Runtime& runtime;
  runtime::Clock& clock;
  orvane_launcher_core::hardware::HardwareIdCache& hardware;
};

}  // namespace orvane::auth
