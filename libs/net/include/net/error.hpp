#pragma once
// The one error type of the HTTP and WebSocket clients.

#include <string>
#include <string_view>

namespace net {

enum class ErrorKind {
  invalid_url,         // the URL does not parse or has no usable scheme/host
  invalid_request,     // a header name or value that cannot be sent, an unsupported option
  connect,             // name resolution or TCP connection failed
  connect_timeout,     // the connection was not up within the connect time-out
  timeout,             // the total time-out of a request ran out
  stall,               // no data arrived within the stall time-out
  tls,                 // TLS handshake or certificate verification failed
  cancelled,           // the operation was cancelled by the caller
  http_protocol,       // the peer broke HTTP (or WebSocket) framing
  too_many_redirects,  // the redirect budget was used up
  handshake_refused,   // the WebSocket upgrade was answered with a non-101 status
  closed,              // the peer closed the connection
  io,                  // any other transport failure
};

// How far a request got before it failed, when it never reached the server:
// nothing of it was sent, so sending it again is safe whatever it does, and
// the person reading the failure can be told what to check.
enum class Reach {
  reached,            // the server was reached (or it is not known that it was not)
  name_lookup,        // the server's name could not be looked up
  refused,            // the connection was refused
  unanswered,         // the connection was not answered in time (or the network is unreachable)
  handshake_stalled,  // connected, but the secure connection was not set up in time
  handshake_reset,    // connected, but cut while the secure connection was being set up
};

class Error {
 public:
  Error(ErrorKind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  ErrorKind kind() const noexcept { return kind_; }
  // Readable description, without the URL (callers add their own context).
  const std::string& message() const noexcept { return message_; }
  // For a refused WebSocket handshake: the HTTP status of the answer; else 0.
  int status() const noexcept { return status_; }
  Error& with_status(int status) {
    status_ = status;
    return *this;
  }
  Reach reach() const noexcept { return reach_; }
  Error& with_reach(Reach reach) {
    reach_ = reach;
    return *this;
  }

  bool operator==(const Error&) const = default;

 private:
  ErrorKind kind_;
  std::string message_;
  int status_ = 0;
  Reach reach_ = Reach::reached;
};

std::string_view kind_name(ErrorKind kind) noexcept;

}  // namespace net
