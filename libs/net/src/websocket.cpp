// The WebSocket client on Beast. Every stream operation runs on the connection's strand; a
// reader coroutine queues incoming frames so that a cancelled read() loses nothing.

#include "net/websocket.hpp"

#include <deque>

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <fmt/format.h>

#include "net/loopback_guard.hpp"
#include "net/url.hpp"
#include "shutdown.hpp"
#include "ws_transport.hpp"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace net::ws {
namespace detail {
namespace {

// A WebSocket connection is driven by coroutines on one strand, so its queue, its end state and
// its parked read need no lock. connect_impl builds a BeastConnection, whose handshake starts the
// reader last. The reader pushes frames into the queue; read() parks a Waiter, which poke()
// completes with a queued frame or, once the queue is empty, with the final error. Sends, pings
// and closes pass through run_on_strand, which takes a step to the strand and its result back to
// the caller. A Waiter pairs the caller's handler with the executor it must resume on.
template <typename T>
struct Waiter {
  asio::any_completion_handler<void(T)> handler;
  asio::any_io_executor work;
};

template <typename T, typename Handler>
Waiter<T> park(Handler handler, const asio::any_io_executor& fallback) {
  // Tracked work keeps the caller's executor from running out of work while the handler is parked.
  // The executor is taken from the handler here, before the next line moves the handler away.
  asio::any_io_executor work = asio::prefer(asio::any_io_executor(asio::get_associated_executor(handler, fallback)),
                                            asio::execution::outstanding_work.tracked);
  return Waiter<T>{asio::any_completion_handler<void(T)>(std::move(handler)), std::move(work)};
}

template <typename T>
void finish(Waiter<T> w, T value) {
  // Posting means the handler never resumes inside poke() or another function that is still using
  // the connection's state.
  asio::post(w.work, [h = std::move(w.handler), v = std::move(value)]() mutable {
    // The slot still holds our cancel callback. It is cleared before the caller resumes, so a
    // later cancel does not reach an operation that is already complete.
    asio::get_associated_cancellation_slot(h).clear();
    std::move(h)(std::move(v));
  });
}

// The order matters: end_of_stream belongs to the HTTP category tested further down, so it has to
// be recognised as a normal end first. Whatever matches nothing becomes io, which handshake() then
// narrows to connect or tls according to the stage that failed.
Error map_error(const boost::system::error_code& ec) {
  if (ec == beast::error::timeout) return Error(ErrorKind::connect_timeout, "timed out");
  if (ec == asio::error::operation_aborted) return Error(ErrorKind::cancelled, "cancelled");
  if (ec == asio::error::eof || ec == beast::http::error::end_of_stream || ec == asio::ssl::error::stream_truncated)
    return Error(ErrorKind::closed, "end of stream");
  if (ec == asio::error::connection_refused || ec == asio::error::host_unreachable ||
      ec == asio::error::network_unreachable || ec == asio::error::host_not_found)
    return Error(ErrorKind::connect, ec.message());
  if (ec.category() == asio::error::get_ssl_category()) return Error(ErrorKind::tls, ec.message());
  if (ec.category() == make_error_code(websocket::error::bad_http_version).category() ||
      ec.category() == make_error_code(beast::http::error::bad_version).category())
    return Error(ErrorKind::http_protocol, ec.message());
  return Error(ErrorKind::io, ec.message());
}

using FrameResult = std::expected<Frame, Error>;
using VoidResult = std::expected<void, Error>;

}  // namespace

struct Connection : std::enable_shared_from_this<Connection>, ::net::detail::Stoppable {
  // The timer is built on the strand, so strand must stay declared before space.
  explicit Connection(asio::any_io_executor ex) : strand(asio::make_strand(ex)), space(strand) {}
  virtual ~Connection() = default;

  asio::strand<asio::any_io_executor> strand;
  std::string subprotocol;
  std::deque<Frame> queue;
  // Set once no more frames will come. Frames still queued are handed out before this error is,
  // and new sends, pings and closes return it at once.
  std::optional<Error> end;
  // Engaged only from the moment read() parks until poke(), a cancelled read or stop() takes it
  // out.
  std::optional<Waiter<FrameResult>> waiter;
  asio::steady_timer space;  // the reader waits here while the queue is full
  // Lets the reader leave its wait for space, and lets run_on_strand report a failed step as
  // cancelled whatever error the closed socket gave.
  bool aborted = false;

  static constexpr std::size_t max_queued = 256;
  static constexpr std::size_t max_message = 1uz << 20;

  void push(Frame f) {
    queue.push_back(std::move(f));
    poke();
  }
  // Hands at most one result to the parked read and does nothing without one. It must run on the
  // strand after every change to queue, end or waiter, or a read could stay parked beside a frame
  // that is ready.
  void poke() {
    if (!waiter) return;
    if (!queue.empty()) {
      auto w = std::move(*waiter);
      waiter.reset();
      Frame f = std::move(queue.front());
      queue.pop_front();
      // A place is free now: with 256 frames queued the pop leaves 255, and the reader, woken by
      // this cancel, goes on reading.
      space.cancel();
      finish(std::move(w), FrameResult(std::move(f)));
    } else if (end) {
      auto w = std::move(*waiter);
      waiter.reset();
      finish(std::move(w), FrameResult(std::unexpected(*end)));
    }
  }

  virtual asio::awaitable<VoidResult> handshake(url::Url u, ConnectOptions o) = 0;
  virtual asio::awaitable<VoidResult> send_text(std::string text) = 0;
  virtual asio::awaitable<VoidResult> ping(std::string payload) = 0;
  virtual asio::awaitable<VoidResult> close(std::optional<CloseInfo> info) = 0;
  virtual void abort() = 0;

  // The reader sits in Asio's queues, but a parked read and this connection own each other.
  void stop() override {
    // Moving out of an optional leaves it engaged, hence the reset. The handler is destroyed with
    // the local, when the member is already empty.
    auto w = std::move(waiter);
    waiter.reset();
  }
};

namespace {

// One type for ws:// and wss://: the transport below tells them apart.
struct BeastConnection : Connection {
  // The base is constructed first, so the strand already exists when the stream is built on it.
  // The remaining arguments go to the transport: a TLS context for wss, nothing for ws.
  template <typename... Args>
  BeastConnection(asio::any_io_executor ex, Args&&... args) : Connection(ex), ws(strand, std::forward<Args>(args)...) {}

  websocket::stream<Transport> ws;

  // Runs on the strand and may run more than once. Closing the socket makes pending stream
  // operations fail, which ends the reader and any step in progress; a parked read gets its result
  // from poke().
  void abort() override {
    aborted = true;
    boost::system::error_code ec;
    (void)ws.next_layer().tcp().socket().shutdown(tcp::socket::shutdown_both, ec);
    ws.next_layer().tcp().close();
    // A reader waiting for space has no socket operation to fail, so it is woken separately.
    space.cancel();
    if (!end) end = Error(ErrorKind::cancelled, "the connection was cancelled");
    poke();
  }

  asio::awaitable<VoidResult> handshake(url::Url u, ConnectOptions o) override {
    auto& lowest = ws.next_layer().tcp();
    const bool tls = ws.next_layer().is_tls();
    std::string host = u.host;
    // An IPv6 host loses its brackets for the resolver and the certificate check: "[::1]" has five
    // characters, and the three from index 1 give "::1". The Host header is built from the URL
    // instead.
    if (host.size() > 1 && host.front() == '[') host = host.substr(1, host.size() - 2);
    const auto port = std::to_string(u.effective_port().value_or(tls ? 443 : 80));
    // A request target cannot be empty: no path with the query a=1 gives "/?a=1".
    std::string target = u.path.empty() ? "/" : u.path;
    if (u.query) target += "?" + *u.query;

    // Checked before the lookup, so a refused host causes no DNS traffic.
    if (auto refused = refuse_outside_loopback(host)) co_return std::unexpected(std::move(*refused));
    // One deadline shared by the TCP connect, the TLS handshake and the upgrade, since it is not
    // renewed between them.
    if (o.connect_timeout) lowest.expires_after(*o.connect_timeout);
    tcp::resolver resolver(strand);
    auto [rec, endpoints] = co_await resolver.async_resolve(host, port, asio::as_tuple(asio::use_awaitable));
    if (rec) co_return std::unexpected(Error(ErrorKind::connect, rec.message()));
    auto [cec, ep] = co_await lowest.async_connect(endpoints, asio::as_tuple(asio::use_awaitable));
    if (cec) {
      auto e = map_error(cec);
      // An error without a kind of its own, such as the system's timed_out, still happened while
      // connecting.
      if (e.kind() == ErrorKind::io) e = Error(ErrorKind::connect, cec.message());
      co_return std::unexpected(e);
    }
    if (tls) {
      auto& secure = ws.next_layer().tls();
      // The server may choose its certificate by this name, so it has to be set before the
      // handshake starts.
      if (!SSL_set_tlsext_host_name(secure.native_handle(), host.c_str()))
        co_return std::unexpected(Error(ErrorKind::tls, "cannot set the server name"));
      secure.set_verify_mode(asio::ssl::verify_peer);
      // verify_peer alone checks the chain; this also ties the certificate to the host being
      // connected to.
      secure.set_verify_callback(asio::ssl::host_name_verification(host));
      auto [tec] = co_await secure.async_handshake(asio::ssl::stream_base::client, asio::as_tuple(asio::use_awaitable));
      if (tec) {
        auto e = map_error(tec);
        co_return std::unexpected(e.kind() == ErrorKind::io ? Error(ErrorKind::tls, tec.message()) : e);
      }
    }
    std::string protocols;
    for (const auto& p : o.subprotocols) protocols += (protocols.empty() ? "" : ", ") + p;
    // Beast calls this while it builds the upgrade request, so it has to be installed before
    // async_handshake. It owns copies because the stream keeps it after this coroutine has ended.
    // set() replaces a field, so of two headers with one name the later wins.
    ws.set_option(websocket::stream_base::decorator([protocols, headers = o.headers](websocket::request_type& req) {
      if (!protocols.empty()) req.set(beast::http::field::sec_websocket_protocol, protocols);
      for (const auto& h : headers) req.set(h.name, h.value);
    }));
    websocket::response_type res;
    auto host_header = u.host_and_port();
    auto [hec] = co_await ws.async_handshake(res, host_header, target, asio::as_tuple(asio::use_awaitable));
    if (hec) {
      // The server answered with valid HTTP but did not switch protocols; res then holds its
      // status, which the caller receives with the error.
      if (hec == websocket::error::upgrade_declined)
        co_return std::unexpected(Error(ErrorKind::handshake_refused,
                                        fmt::format("the server answered the upgrade with {}", res.result_int()))
                                      .with_status(static_cast<int>(res.result_int())));
      co_return std::unexpected(map_error(hec));
    }
    // Without this the connect deadline would still be running and would cut off the open
    // connection.
    lowest.expires_never();
    websocket::stream_base::timeout t{};
    // The upgrade is already done, so from here this limit applies to the closing handshake.
    t.handshake_timeout = std::chrono::seconds(15);
    // With no idle limit and no automatic pings, a connection may stay silent for as long as it
    // likes.
    t.idle_timeout = websocket::stream_base::none();
    t.keep_alive_pings = false;
    ws.set_option(t);
    // A message is held whole until it is read: none may be larger than this
    // (the queue holds at most max_queued of them).
    ws.read_message_max(max_message);
    subprotocol = std::string(res[beast::http::field::sec_websocket_protocol]);
    // An absent header gives an empty string, which is accepted: the server may choose none. After
    // offering only "a", an answer of "b" is an error.
    if (!subprotocol.empty() &&
        std::find(o.subprotocols.begin(), o.subprotocols.end(), subprotocol) == o.subprotocols.end())
      co_return std::unexpected(
          Error(ErrorKind::http_protocol, fmt::format("the server chose the subprotocol {:?}, which "
                                                      "was not offered",
                                                      subprotocol)));
    // Beast calls this from inside the reader's async_read, so push() runs on the strand. A raw
    // this is enough, because the stream that owns the callback is a member. Beast answers pings
    // itself; close frames are left to the reader.
    ws.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
      if (kind == websocket::frame_type::ping)
        push(Frame{FrameKind::ping, std::string(payload), std::nullopt});
      else if (kind == websocket::frame_type::pong)
        push(Frame{FrameKind::pong, std::string(payload), std::nullopt});
    });
    // The reader's own shared_ptr keeps the connection alive until the loop returns. It starts
    // last, once the limits and the callback are in place.
    asio::co_spawn(strand, reader(std::static_pointer_cast<BeastConnection>(shared_from_this())), asio::detached);
    co_return VoidResult{};
  }

  static asio::awaitable<void> reader(std::shared_ptr<BeastConnection> self) {
    for (;;) {
      while (self->queue.size() >= max_queued && !self->aborted) {
        // The timer serves as a signal: it never expires, and only a cancel from poke() or abort()
        // ends the wait. The loop then checks the size again.
        self->space.expires_at(asio::steady_timer::time_point::max());
        co_await self->space.async_wait(asio::as_tuple(asio::use_awaitable));
      }
      beast::flat_buffer buf;
      auto [ec, n] = co_await self->ws.async_read(buf, asio::as_tuple(asio::use_awaitable));
      if (ec == websocket::error::closed) {
        const auto& r = self->ws.reason();
        Frame f{FrameKind::close, {}, std::nullopt};
        if (r.code != websocket::close_code::none)
          f.close = CloseInfo{static_cast<std::uint16_t>(r.code), std::string(r.reason.c_str())};
        // The close frame is queued and end is set beside it, so one read() returns the frame and
        // the next returns the error.
        self->queue.push_back(std::move(f));
        self->end = Error(ErrorKind::closed, "closed");
        self->poke();
        co_return;
      }
      if (ec) {
        // After abort() the read fails because the socket is closed; the cancelled reason recorded
        // there is kept.
        if (!self->end) self->end = map_error(ec);
        self->poke();
        co_return;
      }
      self->push(Frame{self->ws.got_text() ? FrameKind::text : FrameKind::binary, beast::buffers_to_string(buf.data()),
                       std::nullopt});
    }
  }

  // The text lives in this coroutine's frame, so the buffer stays valid until the write completes.
  // Beast allows one outstanding write per stream: a caller awaits one send before starting the
  // next.
  asio::awaitable<VoidResult> send_text(std::string text) override {
    if (end) co_return std::unexpected(*end);
    ws.text(true);
    auto [ec, n] = co_await ws.async_write(asio::buffer(text), asio::as_tuple(asio::use_awaitable));
    if (ec) co_return std::unexpected(map_error(ec));
    co_return VoidResult{};
  }

  asio::awaitable<VoidResult> ping(std::string payload) override {
    if (end) co_return std::unexpected(*end);
    // The protocol limits a control frame's payload to 125 bytes, and ping_data has room for no
    // more.
    if (payload.size() > 125)
      co_return std::unexpected(Error(ErrorKind::invalid_request, "ping payload over 125 bytes"));
    websocket::ping_data data(payload.c_str());
    auto [ec] = co_await ws.async_ping(data, asio::as_tuple(asio::use_awaitable));
    if (ec) co_return std::unexpected(map_error(ec));
    co_return VoidResult{};
  }

  asio::awaitable<VoidResult> close(std::optional<CloseInfo> info) override {
    if (end) co_return std::unexpected(*end);
    websocket::close_reason cr;
    if (info) {
      cr.code = info->code;
      // The two-byte close code shares the 125 bytes of a control frame, which leaves 123 for the
      // reason: one of 200 bytes is cut to 123.
      cr.reason = info->reason.substr(0, 123).c_str();
    }
    auto [ec] = co_await ws.async_close(cr, asio::as_tuple(asio::use_awaitable));
    if (ec) co_return std::unexpected(map_error(ec));
    co_return VoidResult{};
  }
};

// Runs one step of the connection on its strand; cancelling it drops the connection.
template <typename Step>
auto run_on_strand(std::shared_ptr<Connection> c, Step step) {
  return asio::async_initiate<const asio::use_awaitable_t<>&, void(VoidResult)>(
      [](auto handler, std::shared_ptr<Connection> c, Step step) {
        auto w = park<VoidResult>(std::move(handler), c->strand);
        // any_completion_handler puts its own cancellation state on the slot; ours goes on its.
        auto slot = asio::get_associated_cancellation_slot(w.handler);
        if (slot.is_connected()) {
          // The weak pointer keeps the slot from prolonging the connection's life. The signal may
          // come from another thread, so abort() is posted to the strand.
          slot.assign([w = std::weak_ptr<Connection>(c)](asio::cancellation_type type) {
            if (type == asio::cancellation_type::none) return;
            if (auto c = w.lock()) asio::post(c->strand, [c] { c->abort(); });
          });
        }
        auto strand = c->strand;
        // The step works on a bare this; the copy of c held by the completion handler keeps the
        // connection alive until the step is done. A step that succeeded keeps its success even if
        // an abort came meanwhile.
        asio::co_spawn(strand, step(c), [w = std::move(w), c](std::exception_ptr e, VoidResult r) mutable {
          if (e)
            r = std::unexpected(Error(ErrorKind::io, "internal failure"));
          else if (!r && c->aborted)
            r = std::unexpected(Error(ErrorKind::cancelled, "the operation was cancelled"));
          finish(std::move(w), std::move(r));
        });
      },
      asio::use_awaitable, std::move(c), std::move(step));
}

asio::awaitable<std::expected<WebSocket, Error>> connect_impl(asio::any_io_executor ex, std::string url_text,
                                                              ConnectOptions o) {
  auto u = url::parse(url_text);
  if (!u) co_return std::unexpected(u.error());
  if (u->scheme != "ws" && u->scheme != "wss")
    co_return std::unexpected(Error(ErrorKind::invalid_url, fmt::format("not a WebSocket URL: {}", url_text)));
  // A CR or LF inside a value would end the header line early and let the rest pass as further
  // headers.
  for (const auto& h : o.headers)
    for (unsigned char ch : h.value)
      if (ch == '\r' || ch == '\n' || ch == 0)
        co_return std::unexpected(Error(ErrorKind::invalid_request, fmt::format("header {:?} cannot be sent", h.name)));
  std::shared_ptr<Connection> c;
  if (u->scheme == "wss") {
    auto ctx = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
    boost::system::error_code ec;
    (void)ctx->set_default_verify_paths(ec);
    if (ec) co_return std::unexpected(Error(ErrorKind::tls, ec.message()));
    // The extra file adds to the default CAs and does not replace them.
    if (!o.extra_ca_file.empty()) {
      (void)ctx->load_verify_file(o.extra_ca_file, ec);
      if (ec)
        co_return std::unexpected(
            Error(ErrorKind::tls, fmt::format("cannot load the CA file {}: {}", o.extra_ca_file, ec.message())));
    }
    c = std::make_shared<BeastConnection>(ex, std::move(ctx));
  } else {
    c = std::make_shared<BeastConnection>(ex);
  }
  ::net::detail::stop_at_shutdown(ex, c);
  // Named, not a temporary inside co_await: g++ 12 miscompiles those.
  auto step = [u = *u, o = std::move(o)](std::shared_ptr<Connection> c) { return c->handshake(u, o); };
  auto r = co_await run_on_strand(c, std::move(step));
  if (!r) {
    // The failed attempt may have left a socket open, and only the strand may touch it.
    asio::post(c->strand, [c] { c->abort(); });
    co_return std::unexpected(r.error());
  }
  co_return std::expected<WebSocket, Error>(std::in_place, std::move(c));
}

}  // namespace
}  // namespace detail

// Plain functions in front of the coroutines: g++ 12 mishandles temporaries passed straight
// into a coroutine's by-value parameters.
asio::awaitable<std::expected<WebSocket, Error>> WebSocket::connect(asio::any_io_executor executor, std::string url,
                                                                    ConnectOptions options) {
  return detail::connect_impl(std::move(executor), std::move(url), std::move(options));
}

WebSocket::WebSocket(WebSocket&&) noexcept = default;
// NOLINTNEXTLINE(bugprone-exception-escape): only allocation throws here; out of memory ends the process
WebSocket& WebSocket::operator=(WebSocket&& o) noexcept {
  // Without this test, assigning a socket to itself would cancel its own connection.
  if (this != &o) {
    cancel();
    c_ = std::move(o.c_);
  }
  return *this;
}
// NOLINTNEXTLINE(bugprone-exception-escape): only allocation throws here; out of memory ends the process
WebSocket::~WebSocket() { cancel(); }

const std::string& WebSocket::subprotocol() const noexcept {
  // The function returns a reference, so an empty WebSocket needs a string that outlives the call.
  static const std::string none;
  return c_ ? c_->subprotocol : none;
}

// Safe to repeat: c_ is emptied first, so later calls return early and later operations report
// cancelled. The posted lambda owns the connection until abort() has run.
void WebSocket::cancel() {
  if (!c_) return;
  auto c = std::move(c_);
  c_.reset();
  if (c->stopped) return;  // nothing runs the strand any more
  asio::post(c->strand, [c] { c->abort(); });
}

asio::awaitable<std::expected<Frame, Error>> WebSocket::read() {
  if (!c_) co_return std::unexpected(Error(ErrorKind::cancelled, "the connection was cancelled"));
  co_return co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(detail::FrameResult)>(
      [](auto handler, std::shared_ptr<detail::Connection> c) {
        auto w = detail::park<detail::FrameResult>(std::move(handler), c->strand);
        // any_completion_handler puts its own cancellation state on the slot; ours goes on its.
        auto slot = asio::get_associated_cancellation_slot(w.handler);
        if (slot.is_connected()) {
          // Only this read ends; the connection and its queued frames stay.
          slot.assign([w = std::weak_ptr<detail::Connection>(c)](asio::cancellation_type type) {
            if (type == asio::cancellation_type::none) return;
            if (auto c = w.lock())
              asio::post(c->strand, [c] {
                // A frame may have reached the read before this ran; poke() has then taken the
                // waiter and there is nothing left to cancel.
                if (!c->waiter) return;
                auto wt = std::move(*c->waiter);
                c->waiter.reset();
                detail::finish(
                    std::move(wt),
                    detail::FrameResult(std::unexpected(Error(ErrorKind::cancelled, "the read was cancelled"))));
              });
          });
        }
        // Copied first, because the lambda below moves c away and argument evaluation order is not
        // fixed.
        auto strand = c->strand;
        // The waiter is installed on the strand, and poke() completes it straight away if a frame
        // or the final error is already there.
        asio::dispatch(strand, [c = std::move(c), w = std::move(w)]() mutable {
          c->waiter.emplace(std::move(w));
          c->poke();
        });
      },
      asio::use_awaitable, c_);
}

asio::awaitable<std::expected<void, Error>> WebSocket::send_text(std::string text) {
  if (!c_) co_return std::unexpected(Error(ErrorKind::cancelled, "the connection was cancelled"));
  // The step can be moved or copied without copying the text. It runs once, so it may move the
  // text out.
  auto t = std::make_shared<std::string>(std::move(text));
  auto step = [t](std::shared_ptr<detail::Connection> c) { return c->send_text(std::move(*t)); };
  co_return co_await detail::run_on_strand(c_, std::move(step));
}

asio::awaitable<std::expected<void, Error>> WebSocket::ping(std::string payload) {
  if (!c_) co_return std::unexpected(Error(ErrorKind::cancelled, "the connection was cancelled"));
  auto t = std::make_shared<std::string>(std::move(payload));
  auto step = [t](std::shared_ptr<detail::Connection> c) { return c->ping(std::move(*t)); };
  co_return co_await detail::run_on_strand(c_, std::move(step));
}

asio::awaitable<std::expected<void, Error>> WebSocket::close(std::optional<CloseInfo> info) {
  if (!c_) co_return std::unexpected(Error(ErrorKind::cancelled, "the connection was cancelled"));
  auto t = std::make_shared<std::optional<CloseInfo>>(std::move(info));
  auto step = [t](std::shared_ptr<detail::Connection> c) { return c->close(std::move(*t)); };
  co_return co_await detail::run_on_strand(c_, std::move(step));
}

}  // namespace net::ws
