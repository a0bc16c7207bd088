// The TCP and TLS operations under a WebSocket stream, each compiled once.

#include "ws_transport.hpp"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/teardown.hpp>

namespace net::ws::detail {

Transport::Transport(executor_type ex) : plain_(std::in_place, std::move(ex)) {}

Transport::Transport(executor_type ex, std::shared_ptr<boost::asio::ssl::context> tls)
    : context_(std::move(tls)), tls_(std::make_unique<TlsStream>(std::move(ex), *context_)) {}

Transport::~Transport() = default;

Transport::TcpStream& Transport::tcp() noexcept { return tls_ ? boost::beast::get_lowest_layer(*tls_) : *plain_; }

namespace {

// Beast posts some ends (an operation on a closed stream, TCP's teardown), which the executor
// of an erased handler cannot take in this Boost. Every handler here came from an operation
// started on the stream's executor (the client's connection strand, the server's one thread), so
// its end runs there, as before.
template <typename Handler>
auto on_stream(Transport& t, Handler handler) {
  return boost::asio::bind_executor(t.get_executor(), std::move(handler));
}

}  // namespace

void Transport::start_read(std::size_t count, IoHandler handler) {
  std::span<const boost::asio::mutable_buffer> buffers(reading_.data(), count);
  if (tls_)
    tls_->async_read_some(buffers, on_stream(*this, std::move(handler)));
  else
    plain_->async_read_some(buffers, on_stream(*this, std::move(handler)));
}

void Transport::start_write(std::size_t count, IoHandler handler) {
  std::span<const boost::asio::const_buffer> buffers(writing_.data(), count);
  if (tls_)
    tls_->async_write_some(buffers, on_stream(*this, std::move(handler)));
  else
    plain_->async_write_some(buffers, on_stream(*this, std::move(handler)));
}

void Transport::start_teardown(boost::beast::role_type role, DoneHandler handler) {
  using boost::beast::websocket::async_teardown;
  if (tls_)
    async_teardown(role, *tls_, on_stream(*this, std::move(handler)));
  else
    async_teardown(role, *plain_, on_stream(*this, std::move(handler)));
}

void beast_close_socket(Transport& transport) { transport.tcp().close(); }

}  // namespace net::ws::detail
