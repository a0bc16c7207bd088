#pragma once
// A TCP proxy on the loopback that stalls: it forwards connections to a
// server of the test's, and the first few that carry so many bytes of the
// server's pass nothing more, while both ends stay open. So a client sees a
// connection that is up but silent, as behind a dead middlebox, over any
// protocol (TLS and HTTP/2 included); connections that carry less pass.
// It listens on 127.0.0.1 or [::1]; the server stays on 127.0.0.1.

#include <atomic>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

namespace test_support {

class StallProxy {
 public:
  struct Options {
    int upstream_port = 0;       // on 127.0.0.1
    std::size_t pass_bytes = 0;  // of the server's bytes, before the stall
    std::size_t stalls = 1;      // connections that stall; later ones pass everything
    bool ipv6 = false;           // listen on [::1] instead of 127.0.0.1
  };

  explicit StallProxy(Options options);
  ~StallProxy();
  StallProxy(const StallProxy&) = delete;
  StallProxy& operator=(const StallProxy&) = delete;

  int port() const { return port_; }
  // Connections accepted so far.
  std::size_t connections() const { return accepted_; }
  // Connections that have stopped passing the server's bytes.
  std::size_t stalls() const { return stalls_; }
  // Stalled connections that the client has closed since.
  std::size_t closed_stalls() const { return closed_stalls_; }

 private:
  void accept_loop();
  void pump(int client, int upstream);
  // Takes one of the stalls left, if any.
  bool take_stall();

  Options options_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<std::size_t> accepted_{0};
  std::atomic<std::size_t> stalls_{0};
  std::atomic<std::size_t> closed_stalls_{0};
  std::mutex m_;
  std::vector<std::thread> pumps_;
  std::thread acceptor_;
};

}  // namespace test_support
