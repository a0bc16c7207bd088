#pragma once
// A loopback WebSocket server for tests (Beast, on its own thread).
//
// It answers the upgrade choosing the first subprotocol the client offers among its own, then
// echoes every message, except these text commands:
//   "close CODE REASON"  closes the connection with that code and reason;
//   "ping PAYLOAD"       sends a WebSocket ping with that payload (and echoes nothing).
//
// In scripted mode it echoes nothing and the test speaks for the server: it records every text
// frame each connection receives, answers frames that contain a trigger with given frames
// (until it goes silent), and sends frames or closes the newest connection when told.
//
//   test_support::WsServer server({.subprotocols = {"graphql-transport-ws"}, .scripted = true});
//   server.reply(R"("type":"connection_init")", R"({"type":"connection_ack"})");
//   ... connect ...
//   server.wait_for_received(0, 2);
//   server.send(R"({"id":"own","type":"next","payload":{...}})");
//   server.close(4401, "unauthenticated");

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "test-support/tls_cert.hpp"

namespace test_support {

struct WsServerOptions {
  std::vector<std::string> subprotocols{};
  std::optional<TlsCert> tls{};  // serve wss:// with this certificate
  int refuse_status = 0;         // answer every upgrade with this HTTP status instead
  bool scripted = false;         // record and answer as scripted instead of echoing
  // Plain HTTP requests (not upgrades) are passed to this loopback port and
  // its answers passed back, so one address serves a GraphQL fake and its
  // realtime link (0: none).
  std::uint16_t http_port = 0;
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

  // Scripted mode. Connections are numbered from 0 in the order they were upgraded.
  std::size_t connections() const;
  // The text frames connection `index` received, in order.
  std::vector<std::string> received(std::size_t index) const;
  // Waits until that many connections were upgraded, or until connection `index` received
  // `count` text frames; false after `limit`.
  bool wait_for_connections(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(30)) const;
  bool wait_for_received(std::size_t index, std::size_t count,
                         std::chrono::milliseconds limit = std::chrono::seconds(30)) const;
  // Every text frame received from now on that contains `trigger` is answered with `frame`.
  void reply(std::string trigger, std::string frame);
  // Stops every reply: the server sends nothing more unless told to.
  void go_silent();
  // Sends a text frame on, or closes, the newest connection.
  void send(std::string text);
  void close(std::uint16_t code, std::string reason);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace test_support
