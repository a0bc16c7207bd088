/*
 * A WebSocket server for tests, plain or over TLS, that runs as coroutines on one thread of its
 * own. Each accepted connection passes through the TLS handshake if there is one, then the upgrade
 * request, and ends up either in an echo loop with a few text commands or in scripted mode, where
 * the test decides what is sent. Calls from the test reach a scripted connection by being posted
 * to the server's thread, so its queue needs no lock. What the test reads back is kept under a
 * mutex, with a condition variable for waiting.
 */
#include "test-support/ws_server.hpp"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>
#include <variant>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "ws_transport.hpp"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
// ws:// and wss:// share one stream type: the transport tells them apart.
using Transport = net::ws::detail::Transport;
using Ws = websocket::stream<Transport>;

namespace test_support {

namespace {

struct CloseOut {
  std::uint16_t code;
  std::string reason;
};
using Out = std::variant<std::string, CloseOut>;

// One scripted connection. Its queue lives on the server's thread; what it
// received is read by the test under the server's lock.
struct Scripted {
  std::vector<std::string> received;
  std::deque<Out> queue;
  // True while a writer coroutine is at work. The stream allows one write at a time, so messages
  // that arrive meanwhile only join the queue.
  bool writing = false;
  // Set once reading has failed or the peer has closed; whatever is queued later is dropped.
  bool ended = false;
  std::function<void()> start_writer;
};

}  // namespace

struct WsServer::Impl {
  Options opts;
  asio::io_context io;
  tcp::acceptor acceptor{io};
  // Null for a plain server; sessions use this to decide whether to do a handshake.
  std::shared_ptr<asio::ssl::context> ssl;
  std::thread thread;
  mutable std::mutex m;
  mutable std::condition_variable changed;
  // Also under m: both describe the latest handshake request, including one that was refused.
  std::string offered, user_agent;
  std::vector<std::shared_ptr<Scripted>> scripted;           // under m
  std::vector<std::pair<std::string, std::string>> replies;  // under m
  bool silent = false;                                       // under m

  // On the server's thread.
  void enqueue(const std::shared_ptr<Scripted>& conn, Out out) {
    if (conn->ended) return;
    conn->queue.push_back(std::move(out));
    if (!conn->writing) {
      conn->writing = true;
      conn->start_writer();
    }
  }

  // Sends the queue in order until it is empty, a write fails or a close goes out. Messages added
  // during a write are picked up by the same loop. With "a", a close and "b" queued, "b" is never
  // sent.
  asio::awaitable<void> drain(std::shared_ptr<Ws> ws, std::shared_ptr<Scripted> conn) {
    while (!conn->queue.empty()) {
      // Moved into the coroutine's own frame, because the buffer must stay alive until the write
      // completes.
      Out out = std::move(conn->queue.front());
      conn->queue.pop_front();
      if (auto* text = std::get_if<std::string>(&out)) {
        ws->text(true);
        auto [ec, n] = co_await ws->async_write(asio::buffer(*text), asio::as_tuple(asio::use_awaitable));
        if (ec) break;
      } else {
        const auto& c = std::get<CloseOut>(out);
        websocket::close_reason cr;
        cr.code = c.code;
        cr.reason = c.reason;
        co_await ws->async_close(cr, asio::as_tuple(asio::use_awaitable));
        break;
      }
    }
    conn->queue.clear();
    conn->writing = false;
  }

  asio::awaitable<void> serve_scripted(std::shared_ptr<Ws> ws) {
    auto conn = std::make_shared<Scripted>();
    // Weak pointers, since the function is stored in the connection itself: a strong one would
    // keep the connection alive for good.
    conn->start_writer = [this, weak_ws = std::weak_ptr(ws), weak = std::weak_ptr<Scripted>(conn)] {
      auto c = weak.lock();
      auto stream = weak_ws.lock();
      if (c && stream) asio::co_spawn(io, drain(std::move(stream), std::move(c)), asio::detached);
    };
    {
      std::lock_guard lock(m);
      // Happens after the handshake, and entries are never removed, so an index stays valid after
      // its connection has closed.
      scripted.push_back(conn);
    }
    changed.notify_all();
    for (;;) {
      beast::flat_buffer msg;
      auto [ec, n] = co_await ws->async_read(msg, asio::as_tuple(asio::use_awaitable));
      if (ec) break;
      // Binary messages are neither recorded nor answered.
      if (!ws->got_text()) continue;
      std::string text = beast::buffers_to_string(msg.data());
      // Collected under the lock and queued after it is released. Every matching trigger answers,
      // in the order of registration: with triggers "sub" and "a", the text "sub a" gets both
      // frames.
      std::vector<std::string> answers;
      {
        std::lock_guard lock(m);
        conn->received.push_back(text);
        if (!silent)
          for (const auto& [trigger, frame] : replies)
            if (text.find(trigger) != std::string::npos) answers.push_back(frame);
      }
      changed.notify_all();
      for (auto& a : answers) enqueue(conn, std::move(a));
    }
    conn->ended = true;
    // The writer refers to the stream: it ends before the stream does.
    asio::steady_timer pause(io);
    // The timer gives the thread back to the writer; a blocking wait would stop the very coroutine
    // it waits for.
    while (conn->writing) {
      pause.expires_after(std::chrono::milliseconds(1));
      co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
    }
  }

  // One plain request through the HTTP server of `http_port`; false when
  // either side failed.
  asio::awaitable<bool> forward(std::shared_ptr<Ws> ws, http::request<http::string_body> req) {
    tcp::socket upstream(io);
    auto [cec] = co_await upstream.async_connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), opts.http_port),
                                                 asio::as_tuple(asio::use_awaitable));
    if (cec) co_return false;
    // Each forwarded request has its own upstream connection, which the HTTP server is asked to
    // close after its answer.
    req.keep_alive(false);
    auto [wec, wn] = co_await http::async_write(upstream, req, asio::as_tuple(asio::use_awaitable));
    if (wec) co_return false;
    beast::flat_buffer buf;
    http::response<http::string_body> res;
    auto [rec, rn] = co_await http::async_read(upstream, buf, res, asio::as_tuple(asio::use_awaitable));
    if (rec) co_return false;
    // The client's side, by contrast, stays open, as the upgrade may follow on the same
    // connection. The payload is framed anew because the body has been read in full.
    res.keep_alive(true);
    res.prepare_payload();
    auto [aec, an] = co_await http::async_write(ws->next_layer(), res, asio::as_tuple(asio::use_awaitable));
    co_return !aec;
  }

  asio::awaitable<void> serve_ws(std::shared_ptr<Ws> ws) {
    // Kept across the requests: a read may take in bytes of the following one.
    beast::flat_buffer buf;
    http::request<http::string_body> req;
    for (;;) {
      req = {};
      auto [rec, rn] = co_await http::async_read(ws->next_layer(), buf, req, asio::as_tuple(asio::use_awaitable));
      if (rec) co_return;
      // Without an HTTP port any request goes on to the handshake, where one that is no upgrade
      // fails.
      if (opts.http_port == 0 || websocket::is_upgrade(req)) break;
      const bool forwarded = co_await forward(ws, std::move(req));
      if (!forwarded) co_return;
    }
    std::string offer(req[http::field::sec_websocket_protocol]);
    {
      std::lock_guard lock(m);
      offered = offer;
      user_agent = std::string(req[http::field::user_agent]);
    }
    if (opts.refuse_status) {
      http::response<http::string_body> res{static_cast<http::status>(opts.refuse_status), 11};
      res.body() = "refused";
      res.prepare_payload();
      co_await http::async_write(ws->next_layer(), res, asio::as_tuple(asio::use_awaitable));
      co_return;
    }
    // The client's order decides: an offer of "a, b" against supported {b, a} chooses "a".
    // Splitting leaves " b" with a space, hence the trimming.
    std::string chosen;
    std::stringstream ss(offer);
    for (std::string p; std::getline(ss, p, ',');) {
      while (!p.empty() && p.front() == ' ') p.erase(0, 1);
      while (!p.empty() && p.back() == ' ') p.pop_back();
      if (chosen.empty() && std::find(opts.subprotocols.begin(), opts.subprotocols.end(), p) != opts.subprotocols.end())
        chosen = p;
    }
    // With no match the header is left out of the response, and the handshake still goes ahead.
    ws->set_option(websocket::stream_base::decorator([chosen](websocket::response_type& res) {
      if (!chosen.empty()) res.set(http::field::sec_websocket_protocol, chosen);
    }));
    // The request has been read from the socket already, so it is handed over here.
    auto [aec] = co_await ws->async_accept(req, asio::as_tuple(asio::use_awaitable));
    if (aec) co_return;
    if (opts.scripted) {
      co_await serve_scripted(ws);
      co_return;
    }
    for (;;) {
      beast::flat_buffer msg;
      auto [ec, n] = co_await ws->async_read(msg, asio::as_tuple(asio::use_awaitable));
      if (ec) co_return;
      std::string text = beast::buffers_to_string(msg.data());
      // "close 4001 bye" closes with code 4001 and reason "bye"; the space after the number is
      // removed. With nothing after "close " the code stays 1000.
      if (ws->got_text() && text.starts_with("close ")) {
        std::istringstream in(text.substr(6));
        unsigned code = 1000;
        in >> code;
        std::string reason;
        std::getline(in, reason);
        if (!reason.empty() && reason.front() == ' ') reason.erase(0, 1);
        websocket::close_reason cr;
        cr.code = static_cast<std::uint16_t>(code);
        cr.reason = reason;
        co_await ws->async_close(cr, asio::as_tuple(asio::use_awaitable));
        // Wait for the client's answer to the close.
        beast::flat_buffer rest;
        co_await ws->async_read(rest, asio::as_tuple(asio::use_awaitable));
        co_return;
      }
      // "ping hi" sends a ping frame with the payload "hi" and no echo.
      if (ws->got_text() && text.starts_with("ping ")) {
        websocket::ping_data pd(text.substr(5).c_str());
        co_await ws->async_ping(pd, asio::as_tuple(asio::use_awaitable));
        continue;
      }
      // The echo keeps the kind of the message, text or binary.
      ws->text(ws->got_text());
      auto [wec, wn] = co_await ws->async_write(msg.data(), asio::as_tuple(asio::use_awaitable));
      if (wec) co_return;
    }
  }

  asio::awaitable<void> session(tcp::socket sock) {
    auto ws = ssl ? std::make_shared<Ws>(io.get_executor(), ssl) : std::make_shared<Ws>(io.get_executor());
    ws->next_layer().tcp().socket() = std::move(sock);
    if (ssl) {
      auto [ec] = co_await ws->next_layer().tls().async_handshake(asio::ssl::stream_base::server,
                                                                  asio::as_tuple(asio::use_awaitable));
      if (ec) co_return;
    }
    co_await serve_ws(ws);
  }

  asio::awaitable<void> accept_loop() {
    for (;;) {
      auto [ec, sock] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
      if (ec) co_return;
      // Each session runs on its own, so a slow client does not hold up the next accept.
      asio::co_spawn(io, session(std::move(sock)), asio::detached);
    }
  }

  // The target is chosen at the time of the call, so a connection that arrives before the post
  // runs does not take the message. Without a connection the message is dropped silently.
  void to_newest(Out out) {
    std::shared_ptr<Scripted> conn;
    {
      std::lock_guard lock(m);
      if (!scripted.empty()) conn = scripted.back();
    }
    if (!conn) return;
    asio::post(io, [this, conn, out = std::move(out)]() mutable { enqueue(conn, std::move(out)); });
  }
};

WsServer::WsServer(Options options) : impl_(std::make_unique<Impl>()) {
  impl_->opts = std::move(options);
  if (impl_->opts.tls) {
    impl_->ssl = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_server);
    impl_->ssl->use_certificate_chain_file(impl_->opts.tls->cert_file.string());
    impl_->ssl->use_private_key_file(impl_->opts.tls->key_file.string(), asio::ssl::context::pem);
  }
  // Port 0 lets the kernel choose. Listening starts before the constructor returns, so a client
  // can connect at once.
  tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(ep.protocol());
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  impl_->acceptor.bind(ep);
  impl_->acceptor.listen();
  // Spawned before the thread starts, because `run` returns immediately when there is no work.
  asio::co_spawn(impl_->io, impl_->accept_loop(), asio::detached);
  impl_->thread = std::thread([this] { impl_->io.run(); });
}

WsServer::~WsServer() {
  // Does not wait for open sessions: pending operations are left where they are and the thread
  // comes back.
  impl_->io.stop();
  impl_->thread.join();
}

std::uint16_t WsServer::port() const { return impl_->acceptor.local_endpoint().port(); }

std::string WsServer::url(const std::string& path) const {
  return std::string(impl_->opts.tls ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(port()) + path;
}

std::string WsServer::last_offered_protocols() const {
  std::lock_guard lock(impl_->m);
  return impl_->offered;
}

std::string WsServer::last_user_agent() const {
  std::lock_guard lock(impl_->m);
  return impl_->user_agent;
}

// Counts scripted connections only, closed ones included; an echo server reports 0.
std::size_t WsServer::connections() const {
  std::lock_guard lock(impl_->m);
  return impl_->scripted.size();
}

std::vector<std::string> WsServer::received(std::size_t index) const {
  std::lock_guard lock(impl_->m);
  if (index >= impl_->scripted.size()) return {};
  return impl_->scripted[index]->received;
}

// False means the limit passed first. The condition is tested under the lock before waiting, so a
// connection that came earlier is not missed.
bool WsServer::wait_for_connections(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(impl_->m);
  return impl_->changed.wait_for(lock, limit, [&] { return impl_->scripted.size() >= count; });
}

bool WsServer::wait_for_received(std::size_t index, std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(impl_->m);
  // The index may belong to a connection that has not arrived yet, so its existence is part of the
  // condition.
  return impl_->changed.wait_for(
      lock, limit, [&] { return index < impl_->scripted.size() && impl_->scripted[index]->received.size() >= count; });
}

void WsServer::reply(std::string trigger, std::string frame) {
  std::lock_guard lock(impl_->m);
  impl_->replies.emplace_back(std::move(trigger), std::move(frame));
}

// Stops only the automatic replies: messages are still recorded, and `send` and `close` still
// work.
void WsServer::go_silent() {
  std::lock_guard lock(impl_->m);
  impl_->silent = true;
}

void WsServer::send(std::string text) { impl_->to_newest(std::move(text)); }

void WsServer::close(std::uint16_t code, std::string reason) { impl_->to_newest(CloseOut{code, std::move(reason)}); }

}  // namespace test_support
