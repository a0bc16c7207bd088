#pragma once
// A loopback WebSocket server for tests (Beast, on its own thread).
//
// It answers the upgrade choosing the first subprotocol the client offers among its own, then
// echoes every message, except these text commands:
//   "close CODE REASON"  closes the connection with that code and reason;
//   "ping PAYLOAD"       sends a WebSocket ping with that payload (and echoes nothing).

#include "test-support/tls_cert.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

struct WsServerOptions {
  std::vector<std::string> subprotocols{};
  std::optional<TlsCert> tls{}; // serve wss:// with this certificate
  int refuse_status = 0;        // answer every upgrade with this HTTP status instead
};

class WsServer {
public:
  using Options = WsServerOptions;

  explicit WsServer(Options options = {});
  ~WsServer();
  WsServer(const WsServer&) = delete;
  WsServer& operator=(const WsServer&) = delete;

  std::uint16_t port() const;
  // ws:// or wss:// URL on 127.0.0.1 for `path`.
  std::string url(const std::string& path = "/") const;
  // The Sec-WebSocket-Protocol and User-Agent of the last upgrade request.
  std::string last_offered_protocols() const;
  std::string last_user_agent() const;

  struct Impl;

private:
  std::unique_ptr<Impl> impl_;
};

} // namespace test_support
