#pragma once
// A client attached over a socketpair with a frame pump on its own thread;
// the test holds the peer's end.

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "orvane-ipc/session/frames.hpp"
#include "orvane-ipc/session/pump.hpp"
#include "orvane-ipc/session/registry.hpp"
#include "platform/process.hpp"

namespace ipc_test {

// What the dispatcher does until the real one: hello, else unknown method.
inline std::optional<std::string> hello_handler(const orvane_ipc::session::Client&, std::string_view frame) {
  using namespace orvane_ipc::session;
  auto in = parse_incoming(frame);
  if (auto* reply = std::get_if<Reply>(&in)) return reply->text;
  auto* req = std::get_if<Request>(&in);
  if (!req) return std::nullopt;
  if (req->method == "session/hello") return handle_hello(req->id, req->params);
  return unknown_method_reply(req->id, req->method);
}

struct Pumped {
  orvane_ipc::session::Sessions sessions;
  std::uint64_t id = 0;
  int peer = -1;  // the test's end
  std::thread pump;
  std::string pending;

  explicit Pumped(runtime::Clock& clock = runtime::SystemClock::instance()) : sessions(clock) {
    platform::ignore_sigpipe();
    int fds[2];
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
    peer = fds[0];
    auto client = sessions.attach("game", nullptr, {}, orvane_ipc::session::fd_sink(platform::UniqueFd(::dup(fds[1]))));
    id = client->id();
    // The pump's thread holds the only other reference, as a reader thread
    // does: when it ends, the writer drains and closes its end.
    pump = std::thread([this, fd = fds[1], client = std::move(client)] {
      orvane_ipc::session::pump_frames(sessions, client, orvane_ipc::session::fd_source(platform::UniqueFd(fd)),
                                       hello_handler);
    });
  }
  ~Pumped() {
    if (peer >= 0) ::close(peer);
    if (pump.joinable()) pump.join();
  }

  void send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(peer, bytes.data(), bytes.size());
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  // The next line from the launcher, or none when the channel closed (or
  // nothing came for a minute).
  std::optional<std::string> line() {
    for (;;) {
      if (auto lf = pending.find('\n'); lf != std::string::npos) {
        std::string out = pending.substr(0, lf);
        pending.erase(0, lf + 1);
        return out;
      }
      pollfd p{peer, POLLIN, 0};
      if (::poll(&p, 1, 60'000) <= 0) return std::nullopt;
      char buf[4096];
      const ssize_t n = ::read(peer, buf, sizeof buf);
      if (n <= 0) return std::nullopt;
      pending.append(buf, static_cast<std::size_t>(n));
    }
  }
  // Waits for the pump to end (the channel closed on the launcher's side).
  void join() { pump.join(); }
};

}  // namespace ipc_test
