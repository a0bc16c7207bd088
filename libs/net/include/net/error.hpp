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

  bool operator==(const Error&) const = default;

 private:
  ErrorKind kind_;
  std::string message_;
  int status_ = 0;
};

std::string_view kind_name(ErrorKind kind) noexcept;

}  // namespace net
