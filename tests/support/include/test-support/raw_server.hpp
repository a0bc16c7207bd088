#pragma once
// A loopback TCP server that answers each connection with bytes the test
// writes by hand: for replies no ordinary server sends (a connection closed
// without a reply, a folded header line). One request per connection: the
// server reads the request head, writes the script's answer and closes.

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

class RawServer {
 public:
  // Given the connection's number (from 0) and the request head as received,
  // the bytes to send before closing; empty closes without a reply.
  using Script = std::function<std::string(std::size_t connection, const std::string& request)>;

  explicit RawServer(Script script);
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:PORT" + path.
  std::string url(const std::string& path = "/") const;
  // The request heads received so far, one per connection.
  std::vector<std::string> requests() const;

 private:
  void serve();

  Script script_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex m_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace test_support
