#pragma once
// A WebSocket client over TCP (ws://) or TLS (wss://).
//
// Frames are read in arrival order; control frames (ping, pong) are reported too, so a caller
// can tell a live link from a dead one. Pings are answered by the client itself.
// Cancelling read() leaves the connection and its queued frames intact; cancelling connect,
// a send or close tears the connection down.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "net/error.hpp"
#include "net/http.hpp"

namespace net::ws {

struct CloseInfo {
  std::uint16_t code = 1000;
  std::string reason{};
  bool operator==(const CloseInfo&) const = default;
};

enum class FrameKind { text, binary, ping, pong, close };

struct Frame {
  FrameKind kind = FrameKind::text;
  std::string data{};                // the payload of text, binary, ping and pong frames
  std::optional<CloseInfo> close{};  // a close frame's code and reason; none when it had no code
};

struct ConnectOptions {
  std::vector<std::string> subprotocols{};  // offered in Sec-WebSocket-Protocol, in this order
  http::Headers headers{};                  // further handshake headers (User-Agent, ...)
  // For TCP, TLS and the handshake together; none waits for ever.
  std::optional<std::chrono::milliseconds> connect_timeout = std::chrono::seconds(15);
  std::string extra_ca_file{};  // PEM certificates trusted besides the system store
};

namespace detail {
struct Connection;
}

class WebSocket {
 public:
  // A handshake answered with another status than 101 fails as handshake_refused with the
  // status in Error::status().
  static boost::asio::awaitable<std::expected<WebSocket, Error>> connect(boost::asio::any_io_executor executor,
                                                                         std::string url, ConnectOptions options = {});

  WebSocket(WebSocket&&) noexcept;
  WebSocket& operator=(WebSocket&&) noexcept;
  ~WebSocket();

  // The subprotocol the server chose; empty when it chose none.
  const std::string& subprotocol() const noexcept;

  // The next frame. After a close frame, or when the stream ends, reading fails as closed.
  boost::asio::awaitable<std::expected<Frame, Error>> read();

  boost::asio::awaitable<std::expected<void, Error>> send_text(std::string text);
  boost::asio::awaitable<std::expected<void, Error>> ping(std::string payload = {});
  // Sends a close frame (without a code when none is given).
  boost::asio::awaitable<std::expected<void, Error>> close(std::optional<CloseInfo> info = {});

  // Drops the connection at once.
  void cancel();

  // Internal: made by connect().
  explicit WebSocket(std::shared_ptr<detail::Connection> c) : c_(std::move(c)) {}

 private:
  std::shared_ptr<detail::Connection> c_;
};

}  // namespace net::ws
