#pragma once
// Who hears how each HTTP request fared at reaching its server: the one
// observer of the process (the launcher's connectivity), so every client,
// whoever made it, tells the same listener without being handed it.

#include <functional>
#include <string_view>

#include "net/error.hpp"

namespace net::http {

struct RequestEnd {
  std::string_view server_noun;    // the client's ClientOptions::server_noun
  const Error* failure = nullptr;  // none: the server answered (a head arrived)
};

using RequestObserver = std::function<void(const RequestEnd&)>;

// Replaces the observer; an empty one ends the observing. Called on the
// clients' own threads, once when a head arrives and once when a request
// fails (not when its caller cancels it): it must be quick and not throw.
void observe_requests(RequestObserver observer);

// Tells the observer, if there is one.
void tell_request_end(const RequestEnd& end);

}  // namespace net::http
