#pragma once
// A TCP proxy on the loopback with outages: it forwards connections to a
// server of the test's until an outage begins. Then it refuses new
// connections, and every connection it carried dies: from then on it passes
// nothing either way (what the client sends is read and dropped, what the
// server sends is left unread), while both ends stay open, as a connection
// whose peer or middlebox forgot it looks to a client that is sending
// nothing. When the outage ends new connections pass again; the dead ones
// stay dead.

#include <atomic>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

namespace test_support {

class OutageProxy {
 public:
  explicit OutageProxy(int upstream_port);  // on 127.0.0.1
  ~OutageProxy();
  OutageProxy(const OutageProxy&) = delete;
  OutageProxy& operator=(const OutageProxy&) = delete;

  int port() const { return port_; }
  void begin_outage();
  void end_outage();
  // Connections accepted so far, and of those the ones that died in an outage
  // and that the client has closed since.
  std::size_t connections() const { return accepted_; }
  std::size_t closed_dead() const { return closed_dead_; }

 private:
  void listen_on(int port);
  void accept_loop();
  void pump(int client, int upstream, std::size_t epoch);

  int upstream_port_;
  int port_ = 0;
  std::mutex m_;
  int listener_ = -1;                  // -1 during an outage
  std::atomic<std::size_t> epoch_{0};  // outages begun so far: a connection of an earlier epoch is dead
  std::atomic<bool> stopping_{false};
  std::atomic<std::size_t> accepted_{0};
  std::atomic<std::size_t> closed_dead_{0};
  std::vector<std::thread> pumps_;
  std::thread acceptor_;
};

}  // namespace test_support
