#pragma once
// The byte stream under a Beast WebSocket (the client's, and the tests' loopback server's):
// TCP, or TLS over TCP. Its reads, writes and teardown take completion handlers of one type
// each, so Beast's WebSocket operations above it are compiled once instead of once per
// transport, and the TLS and TCP operations below it once instead of once per WebSocket
// operation (together they were most of the compile time of each).

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

namespace net::ws::detail {

class Transport {
 public:
  using executor_type = boost::asio::any_io_executor;
  using TcpStream = boost::beast::tcp_stream;
  using TlsStream = boost::beast::ssl_stream<TcpStream>;
  using IoHandler = boost::asio::any_completion_handler<void(boost::system::error_code, std::size_t)>;
  using DoneHandler = boost::asio::any_completion_handler<void(boost::system::error_code)>;

  explicit Transport(executor_type ex);
  Transport(executor_type ex, std::shared_ptr<boost::asio::ssl::context> tls);
  ~Transport();

  executor_type get_executor() noexcept { return tcp().get_executor(); }
  bool is_tls() const noexcept { return tls_ != nullptr; }
  TcpStream& tcp() noexcept;
  TlsStream& tls() noexcept { return *tls_; }

  template <typename MutableBuffers, typename Token>
  auto async_read_some(const MutableBuffers& buffers, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
        [this](auto handler, const MutableBuffers& b) {
          start_read(gather(reading_, b), IoHandler(std::move(handler)));
        },
        token, buffers);
  }

  template <typename ConstBuffers, typename Token>
  auto async_write_some(const ConstBuffers& buffers, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
        [this](auto handler, const ConstBuffers& b) {
          start_write(gather(writing_, b), IoHandler(std::move(handler)));
        },
        token, buffers);
  }

  // The end of the closing handshake: TLS's close_notify, or TCP's shutdown and the peer's end.
  void start_teardown(boost::beast::role_type role, DoneHandler handler);

 private:
  // A stream has one read and one write in flight at most; each keeps its buffers here. An
  // operation that moves part of its buffers is free to take only the first few.
  template <typename Buffer, typename Buffers>
  static std::size_t gather(std::array<Buffer, 8>& into, const Buffers& buffers) {
    std::size_t n = 0;
    for (auto it = boost::asio::buffer_sequence_begin(buffers);
         it != boost::asio::buffer_sequence_end(buffers) && n < into.size(); ++it)
      into[n++] = Buffer(*it);
    return n;
  }
  void start_read(std::size_t count, IoHandler handler);
  void start_write(std::size_t count, IoHandler handler);

  std::shared_ptr<boost::asio::ssl::context> context_;  // outlives the TLS stream that uses it
  std::optional<TcpStream> plain_;
  std::unique_ptr<TlsStream> tls_;
  std::array<boost::asio::mutable_buffer, 8> reading_{};
  std::array<boost::asio::const_buffer, 8> writing_{};
};

// Found by Beast's closing handshake and its timeouts.
template <typename Handler>
void async_teardown(boost::beast::role_type role, Transport& transport, Handler&& handler) {
  transport.start_teardown(role, Transport::DoneHandler(std::forward<Handler>(handler)));
}
void beast_close_socket(Transport& transport);

}  // namespace net::ws::detail
