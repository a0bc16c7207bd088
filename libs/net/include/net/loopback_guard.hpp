#pragma once
// A process-wide guard for test harnesses: once set, the HTTP and WebSocket
// clients refuse every host outside the loopback range before resolving it,
// so a test can never reach the outside network. The launcher never sets it.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "net/error.hpp"

namespace net {

// From now on only 127.0.0.0/8, ::1 and "localhost" are reached; `on_refused`
// hears each refused host (from the thread of the request).
void restrict_to_loopback(std::function<void(const std::string& host)> on_refused);

// True for a literal loopback address or "localhost" (a host as URLs write
// it: an IPv6 literal may keep its brackets).
bool is_loopback_host(std::string_view host);

// The guard's verdict on a host: an error when it is refused, else nothing.
std::optional<Error> refuse_outside_loopback(std::string_view host);

}  // namespace net
