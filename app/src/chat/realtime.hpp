#pragma once
// The realtime link: one task for the whole run keeps a WebSocket to the
// game service open while chat is offered and somebody is signed in, carries
// the user's own events and those of the watched conversation to the page as
// "chat-event", and reconnects after failures with a capped, jittered
// back-off. Refusals that retrying cannot fix wait for a wake instead.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "core/endpoints.hpp"
#include "core/session_store.hpp"
#include "runtime/clock.hpp"

namespace orvane::core {
class EventSink;
}

namespace orvane::chat {
class ChatHub;
}

namespace orvane::chat::realtime {

// A factor drawn uniformly from [0.8, 1.2); by default from the thread's
// random generator.
using Jitter = std::function<double()>;

// How one connection ended.
struct SocketEnd {
  enum class Kind { restart, unauthenticated, no_access, failed };
  Kind kind = Kind::failed;
  std::string detail;   // failed: what the page is shown
  bool stable = false;  // failed after 60 s or more of being connected

  friend bool operator==(const SocketEnd&, const SocketEnd&) = default;
};

// The chat API base with "ws" for "http" and "wss" for "https", and the path
// "/graphql" (host, port and query stay); none for another scheme or a base
// that does not parse.
std::optional<std::string> socket_url(std::string_view chat_api_base);

// The wait after a failure: 2^min(n, 6) s capped at 60 s, times the jitter,
// for the attempt counter n, which it raises (saturating).
runtime::Clock::duration reconnect_delay(std::uint32_t& attempt, const Jitter& jitter);

// One connection, from the URL to its end. Waits run on `clock`.
boost::asio::awaitable<SocketEnd> run_socket(core::EventSink& events, ChatHub& hub, runtime::Clock& clock,
                                             std::string chat_api_base, std::string token);

// The hub task: never returns.
boost::asio::awaitable<void> run_hub(core::EventSink& events, std::shared_ptr<ChatHub> hub,
                                     core::ApiEndpoints endpoints, core::SessionStore session, runtime::Clock& clock,
                                     Jitter jitter = {});

}  // namespace orvane::chat::realtime

namespace orvane::chat {
using realtime::run_hub;
}
